// Process-wide logging: level-tagged records with a target, filtered by a
// directive and written to a daily file by one background thread.
//
// Threading: any thread may call log()/emit()/fatal(). init() is called once
// by start-up (the setup handler, or the headless host) before anything else
// logs to the file; records logged before init() are discarded (emit() still
// prints to stderr then). The writer never blocks a caller: its queue holds at
// most 128,000 lines and drops new ones when full.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/source_location.h"

namespace quarrow::base::logging {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// Broken-down civil time with its UTC offset.
struct DateTime {
  int year, month, day, hour, minute, second, millisecond;
  int offset_seconds;  // 0 when UTC was used
};

// Directory, filter directive ("brelt=info,frontend=info"), file-name prefix.
void init(const std::string& directory, const std::string& directive, const std::string& prefix);

// Logs with target "brelt::logging"; level words "WARN"/"ERROR" select those
// levels, anything else INFO. Before init() it prints "{ts} [{word}] {msg}".
void emit(std::string_view level_word, std::string_view message);

// Current local time (UTC when the offset is unknown or |offset| >= 26 h).
DateTime local_now();

// "YYYY-MM-DD HH:MM:SS.mmm"
std::string format_timestamp(const DateTime& t);

// Set by init(); absent before.
std::optional<std::string> log_dir();
bool initialized();

// True when a record of this level and target would be written.
bool enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string_view message);

// Ends the process: logs "panic: {file}:{line}:{column}: {message}" at ERROR
// (target "brelt::logging") when logging is initialised and waits briefly for
// that line to reach the file, prints the message to stderr and exits with
// status 101 without running static destructors. init() also installs a
// terminate handler that logs uncaught exceptions the same way before the
// previous handler runs.
[[noreturn]] void fatal(std::string_view message, SourceLocation where = SourceLocation::current());

// Waits (bounded) until the lines queued before the call reached the file;
// false on timeout. Every path that ends the process with _exit() calls it
// first (the fatal paths and a normal exit() wait the same way, up to 1 s):
// the writer thread dies with the process, and with it whatever is queued.
bool flush(int max_wait_ms);

// Ends the process with `code` at once: the lines queued so far get a
// bounded wait (EXIT_FLUSH_MS, 1 s) to reach the file, standard output and
// error are flushed, then _exit. No static destructors run: detached scan
// threads and the log writer are still running and would use what they tear
// down. The one way a host ends the process on purpose.
[[noreturn]] void exit_process(int code);

// Day number since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);

}  // namespace quarrow::base::logging

// Formatting happens only when the record passes the filter.
#define QLOG(level, target, ...)                                                              \
  do {                                                                                        \
    if (::quarrow::base::logging::enabled((level), (target)))                                 \
      ::quarrow::base::logging::log((level), (target), ::quarrow::base::format(__VA_ARGS__)); \
  } while (0)
#define QLOG_INFO(target, ...) QLOG(::quarrow::base::logging::Level::Info, target, __VA_ARGS__)
#define QLOG_WARN(target, ...) QLOG(::quarrow::base::logging::Level::Warn, target, __VA_ARGS__)
#define QLOG_ERROR(target, ...) QLOG(::quarrow::base::logging::Level::Error, target, __VA_ARGS__)
#define QLOG_DEBUG(target, ...) QLOG(::quarrow::base::logging::Level::Debug, target, __VA_ARGS__)
