// The parallel directory walk.
//
// Threading contract, read this first:
// - start() runs on the caller's thread, sends the Start event, queues the
//   root and spawns the workers (worker_count()), 1 progress reporter and 1
//   completion watcher,
//   then returns. None of these threads is ever joined; they end on their own
//   when the walk is over or the scan is cancelled.
// - Workers take (path, node) pairs from one FIFO queue (breadth-first), list
//   the directory with no lock held, then take the tree lock once to create
//   the child nodes and roll the counters up. A worker holds at most one lock
//   at a time and never one while touching the disk.
// - Only the reporter and the watcher send events; the watcher sends exactly
//   one final event per scan.
// - ScanHandle may be used from any thread: set_paused() and cancel() take
//   the pause lock only for the wake-up. Cancelling wakes every waiting
//   thread, paused workers included, so all of them end within one listing
//   (workers) or one period (reporter, watcher).
// - Locks: pause, queue, work, current_dir and the tree lock. No thread
//   holds two at once, and none is held across a send on the event channel,
//   so a slow event consumer delays only the reporter and the watcher.
// - Queue entries carry the on-disk bytes of the path (never the lossy
//   display name) and, while a per-scan descriptor budget (a quarter of the
//   open-file limit, at most 8192) lasts, a shared descriptor of the parent
//   directory: the child is opened relative to it with one name lookup, and
//   the parent closes once its last queued child is opened. Without one, the
//   path below the root is opened from the root's descriptor, kept for the
//   whole scan, in pieces under PATH_MAX. A cancelled scan's leftover
//   descriptors close when its last thread ends.
// - The walk never leaves the tree: no name below the root is followed
//   through a link, so a folder swapped for a link after it was listed is
//   recorded as an empty folder (a link is counted, never entered). Links
//   in the root path itself are followed: that path is the user's choice.
// - Virtual file systems (proc, sysfs, ...) are never entered. The worker
//   that takes the root reads the mount table once; a folder whose device
//   (one fstat of the open folder) belongs to such a mount is recorded as
//   an empty folder, neither denied nor counted.
// - The 200 ms reporter sleep and the watcher's 100 ms look are waits on the
//   work condition, which a worker signals only when the walk ends or when
//   idle workers could take new directories, so neither is woken once per
//   directory.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scanner/events.h"
#include "scanner/mountinfo.h"
#include "scanner/tree.h"

namespace quarrow::scanner {

// Workers per scan: one per processor, at least 2 and at most 8. On a warm
// cache the walk is processor-bound, and every thread beyond the processors
// only adds switches between threads (measured on 2 processors: 8 workers
// took 30 % more processor time than 2 for the same walk).
inline constexpr int MAX_WORKERS = 8;
inline constexpr int MIN_WORKERS = 2;
int worker_count();
inline constexpr std::chrono::milliseconds IDLE_WAIT{50};
inline constexpr size_t CHECK_EVERY = 512;
inline constexpr std::chrono::seconds LISTING_LIMIT{15};
inline constexpr std::chrono::milliseconds PROGRESS_PERIOD{200};
inline constexpr int PROGRESS_LOG_EVERY = 25;
inline constexpr std::chrono::milliseconds WATCH_PERIOD{100};

struct Control {
  std::mutex pause_lock;
  bool paused = false;  // under pause_lock
  std::condition_variable pause_cv;
  std::mutex work_lock;  // guards nothing but waits on work_cv
  std::condition_variable work_cv;
  std::atomic<uint64_t> bytes{0}, files{0}, dirs{0}, done_dirs{0}, total_dirs{1};
  std::atomic<uint64_t> disk{0};
  std::atomic<uint64_t> unreadable{0};  // folders recorded denied or timed out
  std::atomic<uint64_t> mounts{0};      // real file systems' mount points not entered
  std::atomic<bool> cancel{false};
  // Scan threads (workers, reporter, watcher) not yet ended; for tests and
  // diagnostics, since the threads are never joined.
  std::atomic<int> live_threads{0};
};

class ScanHandle {
 public:
  explicit ScanHandle(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  void set_paused(bool paused);
  // Sets the cancel flag and wakes every waiting thread, paused ones too.
  void cancel();
  const std::shared_ptr<Control>& control() const { return control_; }

 private:
  std::shared_ptr<Control> control_;
};
using ScanHandleRef = std::shared_ptr<ScanHandle>;

struct DirListing {
  std::vector<ChildBrief> entries;
  bool timed_out = false;
  bool denied = false;
  bool cancelled = false;
};

// A flag that is never set, for listings that only the time limit may cut.
extern const std::atomic<bool> CANCEL_FALSE;

DirListing enum_dir(const std::string& path, const std::atomic<bool>& cancel,
                    size_t root_len = std::string::npos);

struct ScanOptions {
  bool one_file_system = true;
  std::string mount_table = default_mount_table();
  // An open folder to walk instead of opening the root path, which then
  // only names it (for display and for the paths below). A folder found
  // again through a checked descriptor (one just put back from the Trash)
  // is measured as the very folder that descriptor holds. The caller keeps
  // its descriptor; the scan opens the folder again through it.
  int root_fd = -1;
};

// Starts a scan of `root` and returns at once.
ScanHandleRef start(const std::string& root, EventSender events, TreeRef tree, uint64_t epoch,
                    const ScanOptions& options = {});

// Test hook: the listing time limit (the shipped value is LISTING_LIMIT).
void set_listing_limit_for_tests(std::chrono::milliseconds limit);

// Test hook: called by a worker with the path of each directory right before
// it lists it (no lock held), so a test can hold the walk at a known point.
// Set it only while no scan runs; pass nullptr to remove it.
void set_listing_hook_for_tests(std::function<void(const std::string&)> hook);

// Test hook: how many directories a scan may keep open for their children
// (0 makes every directory open by its path); a negative value restores the
// share of the descriptor limit.
void set_dir_fd_budget_for_tests(int budget);

// Test hook: false opens folders below the root one name at a time, as on
// kernels (or sandboxes) without openat2; true restores the default.
void set_openat2_for_tests(bool allowed);

}  // namespace quarrow::scanner
