// The watchdog stepped by hand with a fake clock, scan, window and logger.
#include "app/heartbeat.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace quarrow::app::heartbeat;
using quarrow::base::logging::Level;
using Line = std::tuple<Level, std::string, std::string>;

// The base time is far larger than the longest silence subtracted from it, 3'600'000 ms, so kNow -
// silence neither wraps nor reaches 0, the value that stands for a page not heard from yet.
constexpr uint64_t kNow = 1'765'000'000'000;  // a December 2025 afternoon

// Lines are compared byte for byte, so a change of wording, spacing or punctuation in the watchdog
// has to be made here too.
std::string lost_text(uint64_t ms) {
  return "webview heartbeat lost " + std::to_string(ms) +
         "ms — 渲染进程疑似崩溃/冻结(扫描中心跳对账)";
}
// The figure is the silence at the check that noticed the recovery, not the length of the outage:
// after checks at 9000, 11000 and 13000 ms, a beat 1500 ms old gives 1500.
std::string recovered_text(uint64_t ms) {
  return "webview heartbeat recovered (静默 " + std::to_string(ms) + "ms 后恢复)";
}

// The hooks read the fixture's members through `this`, so a test changes what the next check sees
// by assigning `scanning`, `window` or `now`.
class Watch : public ::testing::Test {
 protected:
  Watch() {
    // Both atomics are shared with the watchdog, which lets a test move the heartbeat and read or
    // preset the loss flag without going through a check.
    w.heartbeat_ms = beat;
    w.heartbeat_lost = lost;
    w.scan_handle_held = [this] {
      trail.push_back("scan?");
      return scanning;
    };
    w.main_window = [this] {
      trail.push_back("window?");
      return window;
    };
    // Unlike the scan, window and sleep hooks, reading the clock leaves no mark in `trail`, so the
    // expected call orders do not mention it.
    w.wall_clock_ms = [this] { return now; };
    w.sleep = [this](std::chrono::milliseconds d) {
      trail.push_back("sleep " + std::to_string(d.count()));
    };
    // The views are copied into strings because `lines` is read after the call that supplied them
    // has returned.
    w.log = [this](Level level, std::string_view target, std::string_view message) {
      lines.emplace_back(level, std::string(target), std::string(message));
    };
  }

  // The page's last heartbeat was `silence` ms before now.
  Outcome check_after_silence(uint64_t silence) {
    beat->store(kNow - silence);
    return check(w);
  }

  std::shared_ptr<std::atomic<uint64_t>> beat = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
  bool scanning = true;
  MainWindow window = MainWindow::Visible;
  // Empty stands for a clock that gives no usable time, which the watchdog counts as no silence at
  // all.
  std::optional<uint64_t> now = kNow;
  std::vector<std::string> trail;
  std::vector<Line> lines;
  Watchdog w;
};

TEST_F(Watch, NoScanNeverLogsWhateverTheHeartbeat) {
  scanning = false;
  EXPECT_EQ(step(w), Outcome::NoScan);  // page never sent a beat
  beat->store(1);                       // ... or went silent for decades
  for (int i = 0; i < 5; ++i) EXPECT_EQ(step(w), Outcome::NoScan);
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(lost->load());
}

TEST_F(Watch, SilenceLimitBoundary) {
  // The limit itself still counts as alive: 8000 ms passes, and 8001 ms is the first loss.
  const std::tuple<uint64_t, Outcome> cases[] = {
      {0, Outcome::Alive},   {2000, Outcome::Alive},  {8000, Outcome::Alive},
      {8001, Outcome::Lost}, {60'000, Outcome::Lost},
  };
  for (const auto& [silence, expect] : cases) {
    // Without this reset the 60'000 case would follow the loss at 8001 and come out as StillLost,
    // with no line logged.
    lost->store(false);
    lines.clear();
    EXPECT_EQ(check_after_silence(silence), expect) << silence;
    EXPECT_EQ(lost->load(), expect == Outcome::Lost) << silence;
    if (expect == Outcome::Lost) {
      ASSERT_EQ(lines.size(), 1u) << silence;
      EXPECT_EQ(lines[0], Line(Level::Error, "brelt", lost_text(silence)));
    } else {
      EXPECT_TRUE(lines.empty()) << silence;
    }
  }
}

// Only changes of state are logged: seven checks here give three lines, and the two StillLost
// checks and the Alive ones add nothing.
TEST_F(Watch, OneReportPerLossThenOneRecovery) {
  EXPECT_EQ(check_after_silence(1000), Outcome::Alive);
  EXPECT_EQ(check_after_silence(9000), Outcome::Lost);
  EXPECT_EQ(check_after_silence(11000), Outcome::StillLost);
  EXPECT_EQ(check_after_silence(13000), Outcome::StillLost);
  EXPECT_EQ(check_after_silence(1500), Outcome::Recovered);
  EXPECT_EQ(check_after_silence(1000), Outcome::Alive);
  EXPECT_EQ(check_after_silence(8001), Outcome::Lost);  // a second loss is reported again

  const std::vector<Line> expect = {
      {Level::Error, "brelt", lost_text(9000)},
      {Level::Info, "brelt", recovered_text(1500)},
      {Level::Error, "brelt", lost_text(8001)},
  };
  EXPECT_EQ(lines, expect);
}

TEST_F(Watch, UnjudgedWindowSkipsWithoutChangingState) {
  // Each window state is tried with the flag clear and set, since a skipped check must neither
  // raise a loss nor clear one.
  for (MainWindow state : {MainWindow::Hidden, MainWindow::Missing, MainWindow::Unknown}) {
    for (bool was_lost : {false, true}) {
      window = state;
      lost->store(was_lost);
      lines.clear();
      // However long the page has been silent, and however it sounds now.
      EXPECT_EQ(check_after_silence(3'600'000), Outcome::Skipped);
      EXPECT_EQ(check_after_silence(0), Outcome::Skipped);
      EXPECT_EQ(lost->load(), was_lost);
      EXPECT_TRUE(lines.empty());
    }
  }
  // Shown again after a long hidden spell with a live page: nothing to say.
  window = MainWindow::Visible;
  // The last round of the loop left the flag set; kept that way, a silence of 500 ms would be
  // reported as a recovery.
  lost->store(false);
  EXPECT_EQ(check_after_silence(500), Outcome::Alive);
  EXPECT_TRUE(lines.empty());
}

TEST_F(Watch, CancelledScanClearsLossSilently) {
  EXPECT_EQ(check_after_silence(20'000), Outcome::Lost);
  scanning = false;
  EXPECT_EQ(check(w), Outcome::NoScan);
  EXPECT_FALSE(lost->load());
  // The next scan starts healthy: a live page is not a "recovery".
  scanning = true;
  EXPECT_EQ(check_after_silence(100), Outcome::Alive);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::get<0>(lines[0]), Level::Error);
}

TEST_F(Watch, NoHeartbeatYetIsNotJudged) {
  now = kNow;
  // A heartbeat of 0 means none has arrived. Taken as a time it would be decades of silence, so
  // the check is skipped and the flag stays as it was, clear or set.
  beat->store(0);
  EXPECT_EQ(check(w), Outcome::Skipped);
  lost->store(true);
  EXPECT_EQ(check(w), Outcome::Skipped);
  EXPECT_TRUE(lost->load());
  EXPECT_TRUE(lines.empty());
}

TEST_F(Watch, ClockBeforeEpochOrBehindHeartbeatMeansNoSilence) {
  // No clock reading gives 0, and a heartbeat ahead of the clock gives 0 instead of a wrapped
  // unsigned difference. Otherwise it is plain subtraction: 10'000 - 1'999 = 8'001.
  EXPECT_EQ(silence_ms(std::nullopt, 5), 0u);
  EXPECT_EQ(silence_ms(100, 5000), 0u);
  EXPECT_EQ(silence_ms(10'000, 1'999), 8'001u);

  EXPECT_EQ(check_after_silence(30'000), Outcome::Lost);
  // With no clock reading the silence is 0, which is within the limit, so the standing loss ends
  // as a recovery logged with 0 ms.
  now = std::nullopt;
  EXPECT_EQ(check(w), Outcome::Recovered);
  EXPECT_EQ(lines.back(), Line(Level::Info, "brelt", recovered_text(0)));
}

TEST_F(Watch, StepSleepsFirstThenAsksInOrder) {
  beat->store(kNow);
  step(w);
  const std::vector<std::string> expect = {"sleep 2000", "scan?", "window?"};
  EXPECT_EQ(trail, expect);

  // Without a scan the window is not even looked up.
  trail.clear();
  scanning = false;
  step(w);
  const std::vector<std::string> idle = {"sleep 2000", "scan?"};
  EXPECT_EQ(trail, idle);
}

TEST(WatchdogThread, StartRunsTheLoopOnItsOwnThread) {
  struct Shared {
    std::promise<std::thread::id> checked;
    std::atomic<int> sleeps{0};
  };
  // The watchdog's thread outlives this test, so what its hooks touch is owned by the captured
  // shared_ptr and not by the test's stack.
  auto shared = std::make_shared<Shared>();
  Watchdog w;
  w.heartbeat_ms = std::make_shared<std::atomic<uint64_t>>(0);
  w.heartbeat_lost = std::make_shared<std::atomic<bool>>(false);
  w.scan_handle_held = [shared] {
    // A promise takes one value only and a second set_value would throw; the sleep hook below
    // keeps a second check from happening.
    shared->checked.set_value(std::this_thread::get_id());
    return false;
  };
  w.main_window = [] { return MainWindow::Visible; };
  // The loop never ends: park the thread for good after its first check.
  w.sleep = [shared](std::chrono::milliseconds) {
    // The counter is 0 at the first sleep, which returns and lets one check run; the second sleep
    // finds 1 and never returns.
    if (shared->sleeps++ > 0)
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  };
  start(std::move(w));
  auto checked = shared->checked.get_future();
  // The bounded wait turns a thread that never checks into a failure instead of a hang.
  ASSERT_EQ(checked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(checked.get(), std::this_thread::get_id());
}

}  // namespace
