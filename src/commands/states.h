// Process-wide states shared by the commands, one instance each per process.
//
// Locking: ScanState, TreeState and HandOver each have one mutex, held
// briefly (HandOver's never with another). The only nesting is cancelling
// (ScanState lock, then the scan's pause lock). A poisoned lock cannot
// happen in C++; a thread that throws while holding one ends the process
// through the fatal hook instead. Export holds a tree's lock for as long as
// the CSV takes (about a second for 300,000 folders): that scan's workers
// and pump wait that long, but the event loop never does, because every
// command that takes these locks runs on the command lane
// (commands/dispatcher.h) and the desktop shell takes none of them on its
// own thread.
//
// Epoch ordering: start_scan does not hold one lock across all its steps, so
// two start_scan calls on different threads (the autoscan bridge and a page)
// can interleave. ScanState and TreeState therefore only ever move forward
// in epoch: the newer scan keeps its handle and tree, the older one is
// cancelled. Without that, a stale scan could stay uncancellable while the
// pages list a different tree.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/result.h"
#include "commands/compare.h"
#include "commands/find.h"
#include "commands/trash.h"
#include "history/recorder.h"
#include "scanner/scanner.h"
#include "scanner/tree.h"

namespace quarrow::commands {

struct ScanState {
  std::mutex mu;
  scanner::ScanHandleRef handle;  // most recently started scan, if any
  uint64_t epoch = 0;             // epoch of `handle` (0 when empty)
};

struct EpochState {
  std::atomic<uint64_t> last{0};
};

struct SmokeMode {
  std::shared_ptr<std::atomic<bool>> on = std::make_shared<std::atomic<bool>>(false);
};

struct TreeState {
  std::mutex mu;
  std::optional<std::pair<uint64_t, scanner::TreeRef>> current;  // (epoch, tree)
};

// The tree of `epoch`, refused when there is none yet or a newer scan has
// replaced it. Holds the TreeState lock only while it looks; the tree stays
// alive through the reference, and its own lock guards what is read from it.
inline Result<scanner::TreeRef> tree_of(TreeState& trees, uint64_t epoch) {
  std::lock_guard lk(trees.mu);
  if (!trees.current) return fail<ErrorCode::NoTree>();
  if (trees.current->first != epoch) {
    return fail<ErrorCode::EpochMismatch>(epoch, trees.current->first);
  }
  return trees.current->second;
}

struct HeartbeatState {
  // ms since 1970-01-01 UTC of the last page heartbeat; 0 = none yet.
  std::shared_ptr<std::atomic<uint64_t>> last_ms = std::make_shared<std::atomic<uint64_t>>(0);
};

struct ExitAfterScan {
  bool on = false;
};

// Counts pieces of work that a host must let finish before it ends on its
// own (event pumps, in the headless host also bridge and async calls).
class Activity {
 public:
  void enter() {
    std::lock_guard lk(mu_);
    ++live_;
  }
  void leave() {
    std::lock_guard lk(mu_);
    if (--live_ == 0) cv_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return live_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t live_ = 0;
};

// The self-check line is printed by whichever of the pump and smoke_done gets
// there first; the mutex also makes the loser wait until the line is out
// before it may end the process.
struct SmokeOutput {
  std::mutex mu;
  bool printed = false;
};

// The final event of the latest scan to end, kept for a page that began
// listening after that event had gone by. The pump records it before
// emitting it, so a page that asks after subscribing either gets it here or
// still receives the event (possibly both; the page drops the repeat).
// The null JSON it starts with allocates nothing; clang-tidy follows
// nlohmann's constructor into its branches for objects and arrays.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct LastFinal {
  std::mutex mu;
  uint64_t epoch = 0;  // 0: no scan has ended yet
  nlohmann::json payload;
};

// The folder a second launch handed over (a file manager's "Open With",
// xdg-open in a terminal), kept until the page takes it. The page asks the
// user first when a scan is on screen, and then starts the scan by the
// offer's id: the folder's name need not be UTF-8, which no page string can
// carry. A later offer replaces an earlier one.
struct HandOver {
  std::mutex mu;
  uint64_t id = 0;                  // of the latest offer; 0 before any
  std::optional<std::string> path;  // its folder or saved scan, until taken
  bool open_scan = false;           // `path` is a saved scan, to be opened
};

// The scan history of this process (history/recorder.h). The serving core
// gives it the user's database; a bare States has history off. Whether a
// finished scan is kept unless start_scan says: the desktop application
// keeps them (set_history turns that off), quarrow-host only when asked.
struct HistoryState {
  std::shared_ptr<history::Recorder> recorder = std::make_shared<history::Recorder>(std::nullopt);
  std::atomic<bool> by_default{false};
};

struct States {
  ScanState scan;
  EpochState epoch;
  SmokeMode smoke;
  TreeState tree;
  HeartbeatState heartbeat;
  ExitAfterScan exit_after_scan;
  Activity pumps;  // live event pumps
  SmokeOutput smoke_output;
  LastFinal last_final;
  TrashLog trash;  // what this run moved to the Trash, for restore_entry
  FindState find;  // the latest find_entries, which a newer one stops
  HandOver hand_over;
  HistoryState history;
  CompareState compare;  // the base the scan on screen is compared with
};

}  // namespace quarrow::commands
