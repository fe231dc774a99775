// The webview heartbeat watchdog: notes in the log when the visible main
// window's page stops sending `scan_heartbeat` while a scan handle is held,
// and when it speaks again. Logging is its only effect; it never reloads or
// closes anything.
//
// Threading: start() runs the loop on its own detached thread for the life of
// the process. The queries it is given are called from that thread and may
// block (the window query waits for the GTK main loop to answer, so a busy
// main loop delays a check, never the other way round). `heartbeat_ms` is
// written by the command on the main thread and only read here (acquire);
// `heartbeat_lost` is touched by this thread only.
//
// No GTK here: the shell supplies the window query, the command layer the
// scan query, so the loop can be stepped in tests with fakes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "base/logging.h"

namespace quarrow::app::heartbeat {

// The page beats every 2 s; checking at the same pace catches a silence
// within one beat of it crossing the limit.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{2000};
// Four missed beats. Exactly this much silence still counts as alive.
inline constexpr uint64_t SILENCE_LIMIT_MS = 8000;
inline constexpr std::string_view LOG_TARGET = "brelt";

enum class MainWindow {
  Missing,  // no window labelled "main"
  Hidden,   // closed to the tray: its page may be throttled, so not judged
  Visible,
  Unknown,  // the visibility query failed
};

// What one check concluded; the loop ignores it, tests read it.
enum class Outcome {
  NoScan,     // no scan handle: lost state cleared without a line
  Skipped,    // window missing, hidden or unknown, or no heartbeat yet
  Alive,      // healthy and stays so
  Recovered,  // lost -> healthy, INFO line
  Lost,       // healthy -> lost, ERROR line
  StillLost,  // already reported, nothing logged
};

// Milliseconds since the Unix epoch; nothing when the clock reads before it.
std::optional<uint64_t> system_wall_clock_ms();

// Silence between the last heartbeat and now. A clock before the epoch, or a
// heartbeat stamped later than the clock (the clock was set back), counts as
// no silence rather than as a huge one.
uint64_t silence_ms(std::optional<uint64_t> now_ms, uint64_t heartbeat_ms);

struct Watchdog {
  std::shared_ptr<std::atomic<uint64_t>> heartbeat_ms;  // HeartbeatState's counter; 0 = none yet
  std::shared_ptr<std::atomic<bool>> heartbeat_lost;
  std::function<bool()> scan_handle_held;  // takes the ScanState lock briefly
  std::function<MainWindow()> main_window;

  // Defaults are the real ones; tests replace them.
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  std::function<std::optional<uint64_t>()> wall_clock_ms = &system_wall_clock_ms;
  std::function<void(base::logging::Level, std::string_view target, std::string_view message)> log =
      &base::logging::log;
};

// One check without the sleep before it.
Outcome check(const Watchdog& w);

// One turn of the loop: sleep POLL_INTERVAL, then check.
Outcome step(const Watchdog& w);

// Starts the loop on a detached thread; ends the process with "failed to
// spawn thread" when the thread cannot be created.
void start(Watchdog w);

}  // namespace quarrow::app::heartbeat
