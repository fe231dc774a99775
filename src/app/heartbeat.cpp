/*
 * Compares the page's last beat with the wall clock and logs only when the verdict flips. start()
 * repeats step(), which sleeps and then calls check(); `heartbeat_lost` carries the verdict from
 * one round to the next.
 */
#include "app/heartbeat.h"

#include <thread>

#include "base/format.h"
#include "base/thread.h"

namespace quarrow::app::heartbeat {

std::optional<uint64_t> system_wall_clock_ms() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  // Tested before the cast, which would turn a negative count into a huge unsigned one.
  if (since_epoch.count() < 0) return std::nullopt;
  return static_cast<uint64_t>(duration_cast<milliseconds>(since_epoch).count());
}

uint64_t silence_ms(std::optional<uint64_t> now_ms, uint64_t heartbeat_ms) {
  // The unsigned difference would wrap: now 5000 with a beat at 6000 gives 0 here.
  if (!now_ms || *now_ms < heartbeat_ms) return 0;
  return *now_ms - heartbeat_ms;
}

Outcome check(const Watchdog& w) {
  if (!w.scan_handle_held()) {
    // A cancelled scan ends the watch quietly: nobody is waiting for it.
    w.heartbeat_lost->store(false, std::memory_order_relaxed);
    return Outcome::NoScan;
  }
  // Skipping leaves `heartbeat_lost` alone, so a loss reported before the window was hidden can
  // still be followed by its recovery line.
  if (w.main_window() != MainWindow::Visible) return Outcome::Skipped;
  const uint64_t beat = w.heartbeat_ms->load(std::memory_order_acquire);
  if (beat == 0) return Outcome::Skipped;

  const uint64_t silence = silence_ms(w.wall_clock_ms(), beat);
  if (silence > SILENCE_LIMIT_MS) {
    // exchange returns the old flag: at 8001 ms the first check logs the loss, later ones stop
    // here.
    if (w.heartbeat_lost->exchange(true, std::memory_order_relaxed)) return Outcome::StillLost;
    w.log(base::logging::Level::Error, LOG_TARGET,
          base::format("webview heartbeat lost {}ms — 渲染进程疑似崩溃/冻结(扫描中心跳对账)",
                       silence));
    return Outcome::Lost;
  }
  if (!w.heartbeat_lost->exchange(false, std::memory_order_relaxed)) return Outcome::Alive;
  w.log(base::logging::Level::Info, LOG_TARGET,
        base::format("webview heartbeat recovered (静默 {}ms 后恢复)", silence));
  return Outcome::Recovered;
}

Outcome step(const Watchdog& w) {
  w.sleep(POLL_INTERVAL);
  return check(w);
}

void start(Watchdog w) {
  base::spawn_detached([w = std::move(w)] {
    for (;;) step(w);
  });
}

}  // namespace quarrow::app::heartbeat
