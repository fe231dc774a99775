// Process-wide states shared by the commands, one instance each per process.
//
// Locking: ScanState and TreeState each have one mutex, held briefly. The
// only nesting is report export (TreeState lock, then the tree lock) and
// cancelling (ScanState lock, then the scan's pause lock). A poisoned lock
// cannot happen in C++; a thread that throws while holding one ends the
// process through the fatal hook instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "scanner/scanner.h"
#include "scanner/tree.h"

namespace quarrow::commands {

struct ScanState {
  std::mutex mu;
  scanner::ScanHandleRef handle;  // most recently started scan, if any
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

struct HeartbeatState {
  // ms since 1970-01-01 UTC of the last page heartbeat; 0 = none yet.
  std::shared_ptr<std::atomic<uint64_t>> last_ms = std::make_shared<std::atomic<uint64_t>>(0);
};

struct ExitAfterScan {
  bool on = false;
};

struct States {
  ScanState scan;
  EpochState epoch;
  SmokeMode smoke;
  TreeState tree;
  HeartbeatState heartbeat;
  ExitAfterScan exit_after_scan;
};

}  // namespace quarrow::commands
