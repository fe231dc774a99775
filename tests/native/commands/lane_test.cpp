// Where submit() runs each command: the lane keeps the page's order off the
// submitting thread (the event loop), Sync commands answer at once, and
// nothing a command throws is lost on the way. Then the serving core both
// hosts share: who may call what, and the command line's scan.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "commands/lane.h"
#include "commands/server.h"
#include "commands/spool.h"
#include "du.h"
#include "support.h"

namespace {

using namespace qtest;
using quarrow::Reply;
using quarrow::commands::CallContext;
using quarrow::commands::CommandKind;

// A latch a test opens once.
class Gate {
 public:
  void wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return open_; });
  }
  void open() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Replies as they arrive: label, and whether the submitting thread gave it.
struct Replies {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> order;
  std::vector<bool> on_caller;
  std::thread::id caller = std::this_thread::get_id();

  Reply make(const std::string& label) {
    return [this, label](const quarrow::Result<ordered_json>& r) {
      std::lock_guard lk(mu);
      order.push_back(label +
                      (r ? ":" + r.value().dump() : ":err:" + ordered_json(r.error()).dump()));
      on_caller.push_back(std::this_thread::get_id() == caller);
      cv.notify_all();
    };
  }
  void wait_for(size_t n) {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return order.size() >= n; }));
  }
};

TEST(Submit, LaneCommandsKeepTheirOrderOffTheCallersThread) {
  TempDir tmp;
  Harness h;
  Gate held;
  // A command that stands for a slow listing or export.
  h.dispatcher.add("slow", CommandKind::Lane, [&](const json&, const CallContext&, Reply reply) {
    held.wait();
    reply("slow done");
  });
  Replies r;
  h.dispatcher.submit("slow", json(), {}, r.make("slow"));
  h.dispatcher.submit("is_scanning", json(), {}, r.make("is_scanning"));
  h.dispatcher.submit("no_such_command", json(), {}, r.make("unknown"));
  h.dispatcher.submit("debug_log", json::object(), {}, r.make("bad args"));
  // The caller got back at once; a Sync command still answers on its thread.
  h.dispatcher.submit("scan_heartbeat", json(), {}, r.make("heartbeat"));
  {
    std::lock_guard lk(r.mu);
    EXPECT_EQ(r.order, std::vector<std::string>{"heartbeat:null"});
    EXPECT_EQ(r.on_caller, std::vector<bool>{true});
  }
  held.open();
  r.wait_for(5);
  h.dispatcher.wait_idle();
  std::lock_guard lk(r.mu);
  EXPECT_EQ(r.order, (std::vector<std::string>{
                         "heartbeat:null", R"(slow:"slow done")", "is_scanning:false",
                         R"(unknown:err:"command `no_such_command` not found")",
                         // One text over two lines:
                         // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                         R"(bad args:err:"invalid args `msg` for command `debug_log`: missing )"
                         R"(required key msg")"}));
  EXPECT_EQ(r.on_caller, (std::vector<bool>{true, false, false, false, false}));
}

TEST(Submit, StartThenListOfTheSameEpochIsAnsweredInThatOrder) {
  TempDir tmp;
  tmp.file("r/a", 3);
  Harness h;
  Replies r;
  // As the page does right after a start event: nothing waits in between.
  h.dispatcher.submit("start_scan", {{"path", tmp / "r"}}, {}, r.make("start"));
  h.dispatcher.submit("list_children", {{"epoch", 1}, {"idx", 0}}, {}, r.make("list"));
  h.dispatcher.submit("cancel_scan", json(), {}, r.make("cancel"));
  h.dispatcher.submit("is_scanning", json(), {}, r.make("scanning"));
  r.wait_for(4);
  std::lock_guard lk(r.mu);
  ASSERT_EQ(r.order.size(), 4u);
  EXPECT_EQ(r.order[0], R"(start:{"epoch":1})");
  EXPECT_EQ(r.order[1].rfind(R"(list:{"epoch":1,"idx":0,)", 0), 0u) << r.order[1];
  EXPECT_EQ(r.order[2], "cancel:null");
  EXPECT_EQ(r.order[3], "scanning:false");
}

TEST(Submit, WhatAHandlerThrowsBecomesItsErrorAndTheLaneGoesOn) {
  Harness h;
  h.dispatcher.add("throws", CommandKind::Lane, [](const json&, const CallContext&, Reply) {
    throw std::runtime_error("disk on fire");
  });
  h.dispatcher.add("async_throws", CommandKind::Async, [](const json&, const CallContext&, Reply) {
    throw std::runtime_error("bus gone");
  });
  Replies r;
  h.dispatcher.submit("throws", json(), {}, r.make("lane"));
  h.dispatcher.submit("async_throws", json(), {}, r.make("async"));
  h.dispatcher.submit("is_smoke_mode", json(), {}, r.make("after"));
  r.wait_for(3);
  h.dispatcher.wait_idle();
  std::lock_guard lk(r.mu);
  std::sort(r.order.begin(), r.order.end());
  EXPECT_EQ(r.order, (std::vector<std::string>{"after:false", R"(async:err:"bus gone")",
                                               R"(lane:err:"disk on fire")"}));
}

TEST(CommandLane, RunsInOrderAndDrainsBeforeItIsGone) {
  std::vector<int> seen;
  {
    quarrow::commands::CommandLane lane;
    for (int i = 0; i < 1000; ++i) lane.post([&seen, i] { seen.push_back(i); });
    lane.post([] { throw 42; });  // dropped, the lane goes on
    lane.post([&seen] { seen.push_back(1000); });
  }
  ASSERT_EQ(seen.size(), 1001u);
  for (int i = 0; i <= 1000; ++i) ASSERT_EQ(seen[i], i);
}

// A page may call what its window is granted, quarrow-host (no window) all
// but the tray menu's commands; a refusal runs nothing and answers in its
// turn, behind the calls before it.
TEST(Serve, EachCallerGetsItsOwnCommandsAndRefusalsKeepTheirPlace) {
  TempDir tmp;
  auto app = std::make_shared<FakeApp>();
  quarrow::commands::Server server(app, {},
                                   {std::make_shared<RecordingLauncher>(), "/nonexistent"});
  Gate held;
  server.table().add("slow", CommandKind::Lane, [&](const json&, const CallContext&, Reply reply) {
    held.wait();
    reply("slow done");
  });
  server.grant({{"main", {"slow", "is_scanning", "start_scan"}}, {"tray-menu", {"debug_log"}}});

  Replies r;
  server.submit("slow", json(), {"main"}, r.make("main slow"));
  server.submit("start_scan", {{"path", tmp.path()}}, {"tray-menu"}, r.make("tray start"));
  server.submit("is_scanning", json(), {"main"}, r.make("main scanning"));
  server.submit("is_scanning", json(), {"other"}, r.make("other scanning"));
  server.submit("tray_menu_action", {{"action", "quit"}}, {"main"}, r.make("main tray"));
  server.submit("is_scanning", json(), {}, r.make("host scanning"));
  server.submit("resize_tray_menu", {{"width", 1}, {"height", 1}}, {}, r.make("host resize"));
  server.submit("tray_menu_action", {{"action", "quit"}}, {}, r.make("host tray"));
  held.open();
  r.wait_for(8);
  server.table().wait_idle();

  const std::string no_window = R"( needs the tray-menu window; quarrow-host has no window")";
  std::lock_guard lk(r.mu);
  EXPECT_EQ(r.order,
            (std::vector<std::string>{
                R"(main slow:"slow done")",
                R"(tray start:err:"command `start_scan` not allowed for window `tray-menu`")",
                "main scanning:false",
                R"(other scanning:err:"command `is_scanning` not allowed for window `other`")",
                R"(main tray:err:"command `tray_menu_action` not allowed for window `main`")",
                "host scanning:false", R"(host resize:err:"command `resize_tray_menu`)" + no_window,
                R"(host tray:err:"command `tray_menu_action`)" + no_window}));
  EXPECT_EQ(server.states()->epoch.last.load(), 0u) << "the refused start_scan ran";
  EXPECT_TRUE(app->wait_exits(0, std::chrono::milliseconds(0)).empty()) << "a refused quit ran";
}

TEST(Serve, TheCommandLinePathIsScannedOnceTheSelfCheckPathFirst) {
  TempDir tmp;
  tmp.file("smoke/a", 3);
  tmp.file("auto/b", 5);
  quarrow::commands::LaunchArgs launch;
  launch.autoscan = tmp / "auto";
  launch.smoke = tmp / "smoke";
  auto app = std::make_shared<FakeApp>();
  quarrow::commands::Server server(app, launch,
                                   {std::make_shared<RecordingLauncher>(), "/nonexistent"});
  EXPECT_TRUE(server.states()->smoke.on->load());
  server.start_bridge();
  server.start_bridge();  // a second page load
  server.drain();
  EXPECT_EQ(server.states()->epoch.last.load(), 1u);
  auto events = app->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().second["t"], "start");
  EXPECT_EQ(events.front().second["path"], tmp / "smoke");

  quarrow::commands::Server without_path(app, {}, {std::make_shared<RecordingLauncher>(), ""});
  without_path.start_bridge();
  without_path.drain();
  EXPECT_EQ(without_path.states()->epoch.last.load(), 0u);
}

// A folder handed over by another launch replaces nothing on its own: the
// pages are offered it, and the one scan it starts is the page's answer, by
// the offer's id (its bytes need not be UTF-8). A later offer replaces an
// earlier one; an offer is taken once.
TEST(Serve, AHandedOverFolderIsOfferedAndScannedOnlyWhenThePageTakesIt) {
  TempDir tmp;
  tmp.file("first/a", 3);
  const std::string odd = tmp.mkdir("odd\xff");
  std::ofstream(odd + "/b") << "12345";
  auto app = std::make_shared<FakeApp>();
  quarrow::commands::Server server(app, {},
                                   {std::make_shared<RecordingLauncher>(), "/nonexistent"});
  auto call = [&](uint64_t id) {
    std::promise<CallResult> got;
    server.table().dispatch(
        "scan_handed_over", {{"id", id}}, {"main"},
        [&](const quarrow::Result<ordered_json>& r) { got.set_value(as_call(r)); });
    return got.get_future().get();
  };
  auto offers = [&] {
    std::vector<json> out;
    for (const auto& [name, payload] : app->events())
      if (name == "scan_handed_over") out.push_back(payload);
    return out;
  };

  server.scan_handed_over({tmp / "first", false});
  server.scan_handed_over({odd, false});
  server.table().wait_idle();
  EXPECT_EQ(server.states()->epoch.last.load(), 0u) << "offered, not scanned";
  ASSERT_EQ(offers().size(), 2u);
  EXPECT_EQ(offers()[0].dump(),
            json({{"id", 1}, {"path", tmp / "first"}, {"open_scan", false}}).dump());
  EXPECT_EQ(
      offers()[1].dump(),
      json({{"id", 2}, {"path", tmp.path() + "/odd\xef\xbf\xbd"}, {"open_scan", false}}).dump());

  // A page that was not listening yet asks for the offer still waiting.
  auto pending = [&] {
    std::promise<CallResult> got;
    server.table().dispatch(
        "pending_hand_over", nullptr, {"main"},
        [&](const quarrow::Result<ordered_json>& r) { got.set_value(as_call(r)); });
    return got.get_future().get().value;
  };
  EXPECT_EQ(json::parse(pending().dump()), offers()[1]);
  EXPECT_EQ(call(1).value, quarrow::commands::HAND_OVER_GONE) << "replaced by the later offer";
  auto taken = call(2);
  EXPECT_TRUE(taken.ok) << taken.value.dump();
  const uint64_t epoch = server.states()->epoch.last.load();
  ASSERT_EQ(epoch, 1u);
  auto fin = app->wait_final(epoch);
  EXPECT_EQ(fin["files"], 1) << "the folder by its own bytes: " << fin.dump();
  EXPECT_EQ(fin["bytes"], quarrow::testing::du_of(odd).bytes) << fin.dump();
  EXPECT_EQ(call(2).value, quarrow::commands::HAND_OVER_GONE) << "taken once";
  EXPECT_TRUE(pending().is_null()) << "nothing waits once taken";
  EXPECT_EQ(server.states()->epoch.last.load(), 1u);

  // `quarrow -f -` while running: the pipe is spooled to a private file,
  // whose path is offered as a saved scan, opened when taken and then
  // removed; one replaced unread is removed too.
  const auto spool = [](const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    auto path = quarrow::commands::spool_stdin(fds[0]);
    ::close(fds[0]);
    EXPECT_TRUE(path) << path.error();
    struct stat st {};
    EXPECT_EQ(::stat(path.value().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    return path.value();
  };
  const std::string unread = spool("[1,2,{},[{\"name\":\"/never\"}]]");
  const std::string piped = spool(
      R"([1,2,{"progname":"ncdu"},[{"name":"/srv","asize":4},{"name":"a","asize":7,"dsize":8}]])");
  server.scan_handed_over({unread, true});
  server.scan_handed_over({piped, true});
  EXPECT_FALSE(std::filesystem::exists(unread)) << "replaced before anyone read it";
  EXPECT_EQ(offers().back()["open_scan"], true);
  auto opened = call(4);
  EXPECT_TRUE(opened.ok) << opened.value.dump();
  EXPECT_EQ(server.states()->epoch.last.load(), 2u);
  fin = app->wait_final(2);
  EXPECT_EQ(fin["bytes"], 11) << fin.dump();
  EXPECT_FALSE(std::filesystem::exists(piped)) << "read, then removed";
  server.drain();
}

}  // namespace
