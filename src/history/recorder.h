// The one writer of a process's scan history, and its readers.
//
// Threading: submit() may be called from any thread and returns at once:
// entries are written one after the other on the recorder's own thread
// (started with the first entry, joined by the destructor), so neither the
// event loop, the command lane nor the next scan waits for SQLite. The
// reading calls (list, latest, load, forget) run on the caller's thread through a
// connection of their own, one caller at a time; with the database in WAL
// mode they do not wait for a write in progress.
//
// The database is opened (and checked) by whichever comes first. A damaged
// file is moved aside and a new one started, which `on_reset` learns (the
// desktop shows it); any other failure turns history off for the rest of
// the run, with one log line, and the scans go on as before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/store.h"

namespace quarrow::history {

class Recorder {
 public:
  // `path`: the database file; nothing: history is off from the start.
  explicit Recorder(std::optional<std::string> path);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Whether finished scans are kept, and how many per root (at least 1).
  void set_keep(bool on, unsigned max);
  bool keeping() const { return keep_.load(); }
  unsigned max_entries() const { return max_.load(); }
  // False once history was turned off for this run.
  bool available() const { return !off_.load(); }

  // Called (on the thread that found it) with the new name of a damaged
  // file that was moved aside. Set before the first use.
  void on_reset(std::function<void(const std::string& moved_to)> fn) { on_reset_ = std::move(fn); }
  // Called on the recorder's thread after each entry is written.
  void on_written(std::function<void(const EntryInfo& entry)> fn) { on_written_ = std::move(fn); }

  // Queues an entry to be written; dropped when history is off or not kept.
  void submit(Entry entry);
  // Returns once everything queued so far is written or given up.
  void wait_idle();
  // The id of the latest entry written by this recorder (0: none yet).
  int64_t last_written() const { return last_id_.load(); }

  Outcome<std::vector<EntryInfo>> list(const std::string& root);
  Outcome<LatestList> latest(unsigned limit);
  Outcome<Entry> load(int64_t id);
  Outcome<int64_t> forget(std::optional<std::string> root);

 private:
  void run();
  // Opens a connection, checking the file first if nobody has yet.
  std::unique_ptr<Store> connect();
  void turn_off(const std::string& why);
  template <class T>
  void after(const Outcome<T>& out, std::unique_ptr<Store>& store);

  const std::optional<std::string> path_;
  std::atomic<bool> keep_{true};
  std::atomic<unsigned> max_{DEFAULT_KEEP};
  std::atomic<bool> off_{false};
  std::atomic<int64_t> last_id_{0};
  std::function<void(const std::string&)> on_reset_;
  std::function<void(const EntryInfo&)> on_written_;

  std::mutex open_mu_;  // the first, checked open; the journal
  bool checked_ = false;
  bool wal_refused_ = false;

  std::mutex mu_;  // the queue
  std::condition_variable cv_;
  std::deque<Entry> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;

  std::mutex read_mu_;  // the readers' connection
  std::unique_ptr<Store> reader_;
};

}  // namespace quarrow::history
