/*
 * Saves scan entries on a background thread and answers history queries on the caller's. `submit`
 * queues an entry, and `run` writes it through a connection of its own; the queries share
 * `reader_` under `read_mu_`. Both sides connect through `connect` and pass each outcome to
 * `after`, which drops a failed connection and either moves the file aside or turns the history
 * off. `mu_` guards the queue, `open_mu_` the opening and moving of the file.
 */
#include "history/recorder.h"

#include <utility>

#include "base/logging.h"

namespace quarrow::history {

namespace {
constexpr const char* TARGET = "quarrow::history";
}

Recorder::Recorder(std::optional<std::string> path) : path_(std::move(path)) {
  if (!path_) off_ = true;
}

// Entries still queued are handled before the join returns, because `run` leaves its loop only
// once the queue is empty. Setting `stop_` under the lock keeps the wakeup from falling between
// the thread's test and its sleep.
Recorder::~Recorder() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Recorder::set_keep(bool on, unsigned max) {
  keep_ = on;
  max_ = max == 0 ? 1 : max;
}

void Recorder::turn_off(const std::string& why) {
  // `exchange` returns the earlier value, so only the first caller logs a reason.
  if (!off_.exchange(true)) QLOG_WARN(TARGET, "scan history off for this run: {}", why);
}

std::unique_ptr<Store> Recorder::connect() {
  if (off_) return nullptr;
  // Held through the whole opening, so the writer thread and a query cannot open or move the file
  // at the same time. `on_reset_` also runs under this lock.
  std::lock_guard lk(open_mu_);
  auto opened = Store::open(*path_, !checked_, !wal_refused_);
  if (opened.moved_aside) {
    QLOG_WARN(TARGET, "scan history damaged; moved to {}, a new one started", *opened.moved_aside);
    if (on_reset_) on_reset_(*opened.moved_aside);
  }
  if (!opened.store) {
    turn_off(opened.problem ? opened.problem->text : "cannot open");
    return nullptr;
  }
  checked_ = true;
  // Once refused, every later connection goes straight to the rollback
  // journal: trying WAL again would turn the file to WAL and back under
  // the connections already open.
  if (opened.wal_refused && !wal_refused_) {
    wal_refused_ = true;
    QLOG_INFO(TARGET, "scan history uses the rollback journal: WAL refused ({})",
              *opened.wal_refused);
  }
  return std::move(opened.store);
}

// Decides whether a connection outlives a call. Success and `NotFound` keep it, `Unavailable` ends
// the history for the run, and any other failure counts as damage. The caller still gets the
// failed outcome; the next call finds `store` empty and reconnects.
template <class T>
void Recorder::after(const Outcome<T>& out, std::unique_ptr<Store>& store) {
  if (!out.problem || out.problem->kind == Failure::NotFound) return;
  if (out.problem->kind == Failure::Unavailable) {
    turn_off(out.problem->text);
    store.reset();
    return;
  }
  // Damage found while in use: the file is moved aside as at opening.
  store.reset();
  std::lock_guard lk(open_mu_);
  if (auto to = Store::move_aside(*path_)) {
    QLOG_WARN(TARGET, "scan history damaged ({}); moved to {}", out.problem->text, *to);
    // The next opening is for a new file, so it must again pass `true` for the argument made from
    // `checked_`.
    checked_ = false;
    if (on_reset_) on_reset_(*to);
  } else {
    turn_off(out.problem->text);
  }
}

void Recorder::submit(Entry entry) {
  if (off_ || !keep_) return;
  std::lock_guard lk(mu_);
  queue_.push_back(std::move(entry));
  // The thread starts with the first entry accepted, so a run that keeps nothing never has one.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  cv_.notify_all();
}

void Recorder::wait_idle() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return queue_.empty() && !busy_; });
}

void Recorder::run() {
  std::unique_ptr<Store> store;
  for (;;) {
    Entry entry;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      entry = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop; otherwise `wait_idle` could see an empty queue while
      // this entry is still unwritten.
      busy_ = true;
    }
    // With the history off this stays null, and the entry is dropped while the loop goes on
    // draining the queue.
    if (!store) store = connect();
    if (store) {
      auto out = store->write(entry, max_);
      if (out.value) {
        last_id_ = *out.value;
        QLOG_INFO(TARGET, "history entry {} written: {} folders", *out.value, entry.folders.size());
        entry.info.id = *out.value;
        // Called without `mu_` but while `busy_` is set: `wait_idle` returns only after the
        // callback, and would never return if called from inside it.
        if (on_written_) on_written_(entry.info);
      }
      after(out, store);
    }
    std::lock_guard lk(mu_);
    busy_ = false;
    cv_.notify_all();
  }
}

Outcome<std::vector<EntryInfo>> Recorder::list(const std::string& root) {
  std::lock_guard lk(read_mu_);
  if (!reader_) reader_ = connect();
  if (!reader_) return {std::nullopt, Problem{Failure::Unavailable, "scan history is off"}};
  auto out = reader_->list(root);
  after(out, reader_);
  return out;
}

Outcome<LatestList> Recorder::latest(unsigned limit) {
  std::lock_guard lk(read_mu_);
  if (!reader_) reader_ = connect();
  if (!reader_) return {std::nullopt, Problem{Failure::Unavailable, "scan history is off"}};
  auto out = reader_->latest(limit);
  after(out, reader_);
  return out;
}

Outcome<Entry> Recorder::load(int64_t id) {
  std::lock_guard lk(read_mu_);
  if (!reader_) reader_ = connect();
  if (!reader_) return {std::nullopt, Problem{Failure::Unavailable, "scan history is off"}};
  auto out = reader_->load(id);
  after(out, reader_);
  return out;
}

Outcome<int64_t> Recorder::forget(std::optional<std::string> root) {
  std::lock_guard lk(read_mu_);
  if (!reader_) reader_ = connect();
  if (!reader_) return {std::nullopt, Problem{Failure::Unavailable, "scan history is off"}};
  std::optional<std::string_view> key;
  // `key` only views `root`, which as a by-value parameter lives until the call is over.
  if (root) key = *root;
  auto out = reader_->forget(key);
  after(out, reader_);
  return out;
}

}  // namespace quarrow::history
