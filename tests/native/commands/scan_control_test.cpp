// start_scan, cancel_scan, set_paused, is_scanning and the event pump, driven
// through the dispatcher with JSON as the pages send it.
#include <mutex>
#include <set>
#include <thread>

#include "commands/scan_control.h"
#include "du.h"
#include "support.h"

namespace {

using namespace qtest;

// The refusal must come before any state changes. A completed scan first sets the epoch and the
// tree, then the refused start has to leave both as they were, so `list_children` with the old
// epoch still answers.
TEST(StartScan, MissingPathIsRefusedAndLeavesTheTreeAlone) {
  TempDir tmp;
  tmp.file("a/x", 5);
  Harness h;
  uint64_t first = h.scan(tmp / "a");

  auto missing = tmp / "no such dir";
  auto r = h("start_scan", {{"path", missing}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "路径不存在: " + missing);
  EXPECT_EQ(h.states->epoch.last.load(), first) << "a refused path takes no epoch";
  ASSERT_TRUE(h.states->tree.current);
  EXPECT_EQ(h.states->tree.current->first, first);
  EXPECT_TRUE(h("list_children", {{"epoch", first}, {"idx", 0}}).ok);
}

// The explicit length 5 counts the NUL plus the four characters of `/etc`. Without it the string
// would be built from a C string, stop at the NUL and append nothing, so the test would send the
// plain temp folder.
TEST(StartScan, PathWithNulByteIsRefusedNotTruncated) {
  TempDir tmp;
  Harness h;
  // At the C boundary this would read as the temp folder itself.
  std::string sneaky = tmp.path() + std::string("\0/etc", 5);
  auto r = h("start_scan", {{"path", sneaky}});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(h("is_scanning").value.get<bool>());
}

TEST(StartScan, RefusedPathStillCancelsTheRunningScan) {
  TempDir tmp;
  tmp.mkdir("big");
  Harness h;
  // Installed before the start so that the root's listing cannot slip past it. Being declared
  // after the harness, it is also destroyed first, which opens the gate before the harness cancels
  // and waits for the pumps.
  RootGate gate(tmp / "big");  // the scan cannot finish before it is cancelled
  ASSERT_TRUE(h("start_scan", {{"path", tmp / "big"}}).ok);
  uint64_t running = h.states->epoch.last.load();
  // Taken now because the refused start below drops the handle, and the control is still needed to
  // see the scan threads end.
  auto control = h.states->scan.handle->control();
  gate.wait_entered();

  EXPECT_FALSE(h("start_scan", {{"path", tmp / "gone"}}).ok);
  EXPECT_FALSE(h("is_scanning").value.get<bool>()) << "the handle was dropped";
  // The final event is awaited while a worker is still held in the root's listing, so the cancel
  // has to be reported without that worker returning. The null check waits until the gate is
  // released and the threads have ended, as a failed ASSERT leaves the test at once and would
  // destroy the gate under a running scan.
  auto fin = h.app->wait_final(running);
  gate.release();
  wait_scans_ended(control);
  ASSERT_FALSE(fin.is_null());
  EXPECT_EQ(fin["t"], "cancel");
}

TEST(StartScan, EventsCarryTheirEpochAndTheFinalTotals) {
  TempDir tmp;
  tmp.file("r/one", 10);
  tmp.mkdir("r/e1");
  tmp.mkdir("r/e2");
  Harness h;
  uint64_t epoch = h.scan(tmp / "r");
  EXPECT_EQ(epoch, 1u);
  auto ev = h.app->events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev.front().first, "scan_event");
  // Whole objects are compared, so a missing or additional key fails too, while key order does not
  // matter.
  EXPECT_EQ(ev.front().second, json({{"epoch", 1}, {"path", tmp / "r"}, {"t", "start"}}));
  auto fin = h.app->wait_final(epoch);
  EXPECT_EQ(fin["t"], "done");
  const auto du = quarrow::testing::du_of(tmp / "r");
  EXPECT_EQ(fin["bytes"], du.bytes);
  EXPECT_EQ(fin["disk"], du.disk);
  EXPECT_EQ(fin["files"], 1);
  // The scanned root is not counted: `r` holds `e1` and `e2`, which gives 2 and not 3.
  EXPECT_EQ(fin["dirs"], 2);
  EXPECT_EQ(fin["unreadable"], 0);
  EXPECT_EQ(fin["mounts"], 0);
  EXPECT_TRUE(h("is_scanning").value.get<bool>()) << "the handle stays after completion";
  // With a zero limit the wait only looks at the exits recorded so far.
  EXPECT_TRUE(h.app->wait_exits(1, std::chrono::milliseconds(0)).empty());
}

TEST(ScanControl, WithoutAScanTheControlsChangeNothing) {
  Harness h;
  for (auto [name, args] :
       std::vector<std::pair<std::string, json>>{{"cancel_scan", json()},
                                                 {"set_paused", {{"paused", true}}},
                                                 {"scan_heartbeat", json()}}) {
    auto r = h(name, args);
    EXPECT_TRUE(r.ok) << name;
    EXPECT_TRUE(r.value.is_null()) << name;
  }
  EXPECT_EQ(h("is_scanning").value, false);
  EXPECT_EQ(h("is_smoke_mode").value, false);
  EXPECT_FALSE(h.states->tree.current);
}

TEST(ScanControl, CancelWhilePausedEndsWithCancel) {
  TempDir tmp;
  for (int i = 0; i < 30; ++i) tmp.file("deep/d" + std::to_string(i) + "/f", 1);
  Harness h;
  RootGate gate(tmp / "deep");
  ASSERT_TRUE(h("start_scan", {{"path", tmp / "deep"}}).ok);
  auto control = h.states->scan.handle->control();
  gate.wait_entered();
  // Sent while the root's listing is still held, so the pause is in place before any of the 30
  // subfolders can be walked.
  h("set_paused", {{"paused", true}});
  gate.release();  // the root's listing ends; the walk stays paused
  // Gives up after 60,000 sleeps of 1 ms, at least a minute; the count check below then fails
  // instead of the test hanging.
  for (int i = 0; i < 60'000 && control->done_dirs.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Time for the idle workers (50 ms idle wait) to come round to the pause,
  // so the cancel below has to wake paused workers; a walk that ignored the
  // pause would be through its 30 folders by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(control->done_dirs.load(), 1u) << "only the root was listed while paused";
  EXPECT_TRUE(h("cancel_scan").ok);
  EXPECT_FALSE(h("is_scanning").value.get<bool>());
  auto fin = h.app->wait_final(1);
  wait_scans_ended(control);
  ASSERT_FALSE(fin.is_null());
  EXPECT_EQ(fin["t"], "cancel");
}

TEST(ScanControl, HeartbeatStoresWallClockMilliseconds) {
  Harness h;
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  h("scan_heartbeat");
  auto stored = h.states->heartbeat.last_ms->load();
  EXPECT_GE(stored, static_cast<uint64_t>(before));
  // The two bounds also pin the unit: a value in seconds would fall below `before`, and one in
  // microseconds would lie far beyond the extra minute.
  EXPECT_LT(stored, static_cast<uint64_t>(before) + 60'000);
}

TEST(ExitAfterScan, CompletedScanAsksToExitCancelledDoesNot) {
  TempDir tmp;
  tmp.file("r/x", 1);
  Harness h;
  h.states->exit_after_scan.on = true;
  // `true` is the cancelled case: no exit may be requested even though the flag is on.
  quarrow::commands::maybe_exit_after_scan(*h.app, *h.states, true);
  EXPECT_TRUE(h.app->wait_exits(1, std::chrono::milliseconds(0)).empty());

  h.scan(tmp / "r");
  // The exit request may arrive after the final event that `scan` waited for, hence the generous
  // limit. Comparing the whole vector also proves there was a single request, with status 0.
  EXPECT_EQ(h.app->wait_exits(1, std::chrono::seconds(120)), std::vector<int>{0});
}

TEST(SmokeMode, PumpPrintsTheResultOnceBeforeAskingToExit) {
  TempDir tmp;
  tmp.file("r/a", 7);
  tmp.file("r/s/b", 3);
  Harness h;
  h.states->smoke.on->store(true);
  EXPECT_EQ(h("is_smoke_mode").value, true);
  h.scan(tmp / "r");
  EXPECT_EQ(h.app->wait_exits(1, std::chrono::seconds(120)), std::vector<int>{0});
  // Read only after the exit request has been seen. The line must already be there by then, which
  // is what proves the printing comes first.
  auto printed = h.app->printed();
  ASSERT_EQ(printed.size(), 1u);
  const std::string prefix = "SMOKE_RESULT ";
  // `rfind` with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(printed[0].rfind(prefix, 0), 0u) << printed[0];
  // The final event's payload as the page got it (and would hand it to
  // smoke_done): keys sorted, compact, epoch and kind included.
  auto fin = h.app->wait_final(1);
  EXPECT_EQ(printed[0].substr(prefix.size()), fin.dump());
  const auto du = quarrow::testing::du_of(tmp / "r");
  EXPECT_EQ(fin["bytes"], du.bytes);
  EXPECT_EQ(fin["files"], 2);
  EXPECT_EQ(fin["dirs"], 1);
  EXPECT_EQ(fin["t"], "done");
  const std::string head = R"({"bytes":)" + std::to_string(du.bytes) + R"(,"dirs":1,"disk":)";
  EXPECT_EQ(printed[0].substr(prefix.size(), head.size()), head);

  // The page's smoke_done arriving afterwards ends the process without a
  // second line.
  try {
    // `FakeApp::exit_now` throws `ExitCalled` instead of ending the process, so reaching the next
    // line means the command returned.
    h("smoke_done", {{"stats", {{"files", 2}}}});
    ADD_FAILURE() << "smoke_done returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(h.app->printed().size(), 1u);
}

TEST(SmokeMode, SmokeDoneFirstPrintsThePagesStatsCompactly) {
  Harness h;
  h.states->smoke.on->store(true);
  try {
    h("smoke_done", {{"stats", {{"z", 1}, {"a", {1, 2}}, {"name", "x\"y"}}}});
    ADD_FAILURE() << "smoke_done returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
  // No scan ran here, so the line comes from `smoke_done` itself. The keys were sent as z, a, name
  // and are printed sorted, without spaces.
  EXPECT_EQ(h.app->printed(),
            std::vector<std::string>{R"(SMOKE_RESULT {"a":[1,2],"name":"x\"y","z":1})"});
}

TEST(SmokeMode, SmokeDoneNeedsItsStatsKeyButTakesNull) {
  Harness h;
  h.states->smoke.on->store(true);
  auto r = h("smoke_done", json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "invalid args `stats` for command `smoke_done`: missing required key stats");
  EXPECT_THROW(h("smoke_done", {{"stats", nullptr}}), ExitCalled);
  // A single entry also shows that the refused call above printed nothing.
  EXPECT_EQ(h.app->printed(), std::vector<std::string>{"SMOKE_RESULT null"});
}

// Any page could otherwise make an ordinary run print a result line and end
// with status 0.
TEST(SmokeMode, SmokeDoneOutsideTheSelfCheckIsRefusedAndEndsNothing) {
  Harness h;
  CallResult r;
  EXPECT_NO_THROW(r = h("smoke_done", {{"stats", {{"files", 1}}}}));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "smoke_done refused: not in self-check mode");
  EXPECT_TRUE(h.app->printed().empty());
  EXPECT_TRUE(h.app->wait_exits(1, std::chrono::milliseconds(0)).empty());
}

TEST(StartScan, ConcurrentStartsLeaveTheNewestEpochInCharge) {
  TempDir tmp;
  for (int i = 0; i < 5; ++i) tmp.file("r/d" + std::to_string(i) + "/f", 1);
  Harness h;
  std::vector<std::thread> threads;
  // Each caller is told the epoch of the scan it started, whoever else starts one meanwhile.
  std::mutex mu;
  std::set<uint64_t> answered;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto r = h("start_scan", {{"path", tmp / "r"}});
        // Locked only after the call has returned, so the starts themselves can overlap. A failed
        // ASSERT here leaves just this thread's lambda; the count of answers then falls short of
        // 40.
        std::lock_guard lk(mu);
        ASSERT_TRUE(r.ok) << r.value;
        answered.insert(r.value["epoch"].get<uint64_t>());
      }
    });
  }
  for (auto& t : threads) t.join();
  const uint64_t last = h.states->epoch.last.load();
  ASSERT_EQ(last, 40u);
  // 8 threads with 5 starts each make 40. Forty distinct integers with minimum 1 and maximum 40
  // mean each epoch was handed out exactly once.
  EXPECT_EQ(answered.size(), 40u);
  EXPECT_EQ(*answered.begin(), 1u);
  EXPECT_EQ(*answered.rbegin(), 40u);
  {
    // Joining the callers does not end the scans they started, so shared state is still read under
    // its mutex.
    std::lock_guard lk(h.states->tree.mu);
    EXPECT_EQ(h.states->tree.current->first, last);
  }
  {
    std::lock_guard lk(h.states->scan.mu);
    EXPECT_EQ(h.states->scan.epoch, last);
  }
  // Superseded scans owe a final event as well, whether done or cancel. Only the last one, which
  // nothing replaced, must be done.
  for (uint64_t e = 1; e <= last; ++e) {
    ASSERT_FALSE(h.app->wait_final(e).is_null()) << "epoch " << e << " never ended";
  }
  EXPECT_EQ(h.app->wait_final(last)["t"], "done");
  EXPECT_EQ(h.app->wait_final(last)["files"], 5);
}

TEST(Pump, EachEpochGetsExactlyOneFinalEvent) {
  TempDir tmp;
  tmp.file("r/a/b/c", 2);
  Harness h;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(h("start_scan", {{"path", tmp / "r"}}).ok);
  for (uint64_t e = 1; e <= 20; ++e) ASSERT_FALSE(h.app->wait_final(e).is_null());
  // Finding one final event per epoch does not rule out a second one still to come, so the pumps
  // must be idle before the events are counted.
  h.states->pumps.wait_idle();
  std::map<uint64_t, int> finals, starts;
  for (const auto& [name, p] : h.app->events()) {
    if (p["t"] == "start") ++starts[p["epoch"].get<uint64_t>()];
    if (p["t"] == "done" || p["t"] == "cancel") ++finals[p["epoch"].get<uint64_t>()];
  }
  // `operator[]` yields 0 for an absent epoch, so a missing event fails just as a duplicate does.
  for (uint64_t e = 1; e <= 20; ++e) {
    EXPECT_EQ(starts[e], 1) << e;
    EXPECT_EQ(finals[e], 1) << e;
  }
}

}  // namespace
