// The pieces behind base/logging.h, kept apart so that each can be tested
// without the process-wide state (which init() sets once and never undoes).
//
// Threading: Filter is immutable after parse() and read by every logging
// thread. AsyncWriter's push()/flush() may be called from any thread; its sink
// runs only on the writer thread. RollingFile is used by that one thread only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/logging.h"

namespace quarrow::base::logging::detail {

// Lines waiting for the disk before new ones are dropped. Big enough to ride
// out a slow disk during a scan burst, small enough to bound memory (~20 MB).
inline constexpr size_t QUEUE_CAPACITY = 128'000;

// Dated files older than this many days are removed by init().
inline constexpr int64_t KEEP_DAYS = 14;

// Offsets of 26 h or more are not real zones; treat them as unknown.
inline constexpr int MAX_OFFSET_SECONDS = 26 * 3600;

// How long the fatal paths and exit() wait for queued lines to reach the file.
inline constexpr int EXIT_FLUSH_MS = 1000;

// ---- Clock -----------------------------------------------------------------

// Milliseconds since 1970-01-01 UTC (negative before). Tests may pin it; the
// override is process-wide and read by every logging clock, the writer's too.
int64_t now_unix_ms();
void set_now_override(std::optional<int64_t> unix_ms);

// Runs on the writer thread before each batch reaches the file of the
// process-wide logger; tests use it to stand in for a slow disk. Set it
// before init().
void set_before_write_hook(void (*hook)());

// Local UTC offset at that instant, in seconds; 0 when the system cannot say
// or the offset is out of range.
int local_offset_at(int64_t unix_ms);

// Civil date and time of an instant seen at a fixed offset.
DateTime to_datetime(int64_t unix_ms, int offset_seconds);

// "YYYY-MM-DD" of the UTC day containing the instant.
std::string utc_date(int64_t unix_ms);

// ---- Lines -----------------------------------------------------------------

// "ERROR", " WARN", " INFO", "DEBUG", "TRACE".
std::string_view padded_level_name(Level level);

// A message as it may appear inside one line of a log file or of standard
// error: the bytes that could end the line or drive a terminal are written
// as escapes, everything else is kept. Escaped: "\n", "\r", "\t"; the other
// C0 codes and DEL as "\xNN"; bytes that are not well-formed UTF-8 and the
// C1 controls U+0080..U+009F (their UTF-8 bytes) as "\xNN" each; and the
// backslash itself as "\\", so that every backslash in a line starts an
// escape and the original bytes can be read back exactly.
std::string escape_message(std::string_view message);

// "{timestamp} {LEVEL} {target}: {message}\n", the message escaped.
std::string format_line(const DateTime& t, Level level, std::string_view target,
                        std::string_view message);

// "{timestamp} [{level word}] {message}\n", both escaped: the standard-error
// form of emit() before init().
std::string format_console_line(const DateTime& t, std::string_view level_word,
                                std::string_view message);

// Comma-separated "target=level" entries. The entry with the longest target
// that is a (plain string) prefix of the event's target decides; events that
// no entry covers are not recorded. Entries that do not parse are ignored.
class Filter {
 public:
  static Filter parse(std::string_view directive);
  bool enabled(Level level, std::string_view target) const;

 private:
  struct Entry {
    std::string target;
    int min_level;  // Level as int; above Error means "off"
  };
  std::vector<Entry> entries_;
};

// ---- Files -----------------------------------------------------------------

// Day number of the date after the last "." of a file name ("quarrow.log.2026-12-13"),
// or nothing when that text is not "year-month-day" (year 1..9999 with an
// optional sign, month 1..12, day 1..31) or the name is not valid UTF-8.
std::optional<int64_t> dated_file_day(std::string_view name);

// Deletes entries of `dir` whose dated_file_day() is more than KEEP_DAYS
// before `today`. Failures are ignored.
void prune_dated_files(const std::string& dir, int64_t today);

// Appends to "{dir}/{file_prefix}.{UTC date}", moving to a new file when the
// UTC date of `now` changes between batches. Creates nothing in advance and
// deletes nothing.
class RollingFile {
 public:
  RollingFile(std::string dir, std::string file_prefix, std::function<int64_t()> now);
  ~RollingFile();
  RollingFile(const RollingFile&) = delete;
  RollingFile& operator=(const RollingFile&) = delete;

  void write(const std::vector<std::string>& lines);

 private:
  bool open_for(const std::string& date);

  std::string dir_;
  std::string file_prefix_;
  std::function<int64_t()> now_;
  std::string date_;
  int fd_ = -1;
};

// A bounded line queue drained by one background thread into `sink`, in
// batches. push() never waits for the sink: when `capacity` lines are already
// waiting it drops the new line. The thread starts in the constructor
// (std::system_error when it cannot) and is joined by the destructor; the
// process-wide writer is never destroyed.
class AsyncWriter {
 public:
  using Sink = std::function<void(const std::vector<std::string>& batch)>;

  AsyncWriter(size_t capacity, Sink sink);
  ~AsyncWriter();
  AsyncWriter(const AsyncWriter&) = delete;
  AsyncWriter& operator=(const AsyncWriter&) = delete;

  // False when the line was dropped.
  bool push(std::string line);

  // Waits up to max_wait for every line accepted before the call to leave the
  // sink. False on timeout, and at once when called from the writer thread.
  bool flush(std::chrono::milliseconds max_wait);

  uint64_t dropped() const;

 private:
  void run();

  const size_t capacity_;
  Sink sink_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_cv_;
  std::deque<std::string> queue_;
  uint64_t accepted_ = 0;
  uint64_t written_ = 0;
  uint64_t dropped_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quarrow::base::logging::detail
