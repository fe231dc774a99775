// quarrow-host as a reader of its protocol sees it: spawned with pipes, fed
// request lines, its output parsed line by line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "du.h"
#include "host_process.h"

namespace {

namespace fs = std::filesystem;
using namespace qhost;

TEST(Host, RepliesRefusalsAndBadLines) {
  TempDir home;
  Host h(home);
  h.send(json{{"id", 1}, {"cmd", "is_scanning"}});
  EXPECT_EQ(h.reply(1).dump(), R"({"id":1,"ok":true,"result":false})");
  h.send(std::string(R"({"id": 2.5, "cmd": "is_smoke_mode", "args": {}})"));
  EXPECT_EQ(h.reply(2.5).dump(), R"({"id":2.5,"ok":true,"result":false})");
  h.send(json{{"id", 3}, {"cmd", "start_scan"}, {"args", {{"path", home / "nope"}}}});
  auto missing = h.reply(3);
  EXPECT_EQ(missing["error"], "路径不存在: " + home / "nope");
  EXPECT_EQ(missing["code"], "path_missing");
  h.send(json{{"id", 4}, {"cmd", "tray_menu_action"}, {"args", {{"action", "quit"}}}});
  auto no_window = h.reply(4);
  EXPECT_EQ(no_window["error"],
            "command `tray_menu_action` needs the tray-menu window; quarrow-host has no window");
  EXPECT_EQ(no_window["code"], "other");
  h.send(json{{"id", 5}, {"cmd", "resize_tray_menu"}, {"args", {{"width", 1}, {"height", 1}}}});
  EXPECT_EQ(h.reply(5)["error"],
            "command `resize_tray_menu` needs the tray-menu window; quarrow-host has no window");
  h.send(json{{"id", 6}, {"cmd", "list_children"}, {"args", {{"epoch", 1}, {"idx", "0"}}}});
  EXPECT_EQ(h.reply(6)["error"],
            "invalid args `idx` for command `list_children`: expected an unsigned 32-bit "
            "integer, found string \"0\"");
  h.send(json{{"id", 7}, {"cmd", "list_drives"}});
  auto drives = h.reply(7);
  ASSERT_TRUE(drives["ok"]);
  EXPECT_EQ(drives["result"][0]["letter"], "/");

  for (const char* bad : {"this is not json", "[1,2]", R"({"cmd":"is_scanning"})",
                          R"({"id":"x","cmd":"is_scanning"})", "{\"id\":1,\"cmd\":\"\xff\"}"}) {
    h.send(std::string(bad));
    auto l = h.line();
    ASSERT_TRUE(l) << bad;
    auto j = json::parse(*l);
    EXPECT_TRUE(j["id"].is_null()) << *l;
    EXPECT_EQ(j["ok"], false) << *l;
    EXPECT_TRUE(j["error"].is_string()) << *l;
    EXPECT_EQ(j["code"], "other") << *l;
  }
  h.send(std::string(R"({"id": 8})"));
  auto no_cmd = h.reply(8);
  EXPECT_EQ(no_cmd["ok"], false);

  h.send(json{{"id", 9}, {"cmd", "is_scanning"}});
  EXPECT_EQ(h.reply(9)["result"], false) << "still serving after bad lines";
  h.close_input();
  h.rest();
  EXPECT_EQ(h.wait_exit(), 0);
}

// Lines that used to abort or crash the host, or that it buffered without
// end. Each gets one refusal with a null id (nothing tells the id), and the
// next ordinary request is still answered.
TEST(Host, HostileLinesAreRefusedAndTheHostKeepsServing) {
  auto nested = [](size_t depth) {
    // {"id":..,"cmd":..,"args":{"x":[[...]]}}: the object, args and the arrays.
    return R"({"id":77,"cmd":"is_scanning","args":{"x":)" + std::string(depth - 2, '[') +
           std::string(depth - 2, ']') + "}}";
  };
  const size_t cap = 16u << 20;  // the documented line limit
  auto padded = [](size_t length) {
    std::string l = R"({"id":77,"cmd":"is_scanning"})";
    return l + std::string(length - l.size(), ' ');
  };
  struct Case {
    const char* label;
    std::string line;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"number out of range", R"({"id":1e400,"cmd":"is_scanning"})", true},
      {"args 100,000 deep", nested(100'000), true},
      {"one level past the limit", nested(513), true},
      {"at the nesting limit", nested(512), false},
      {"brackets inside strings do not nest",
       R"({"id":77,"cmd":"debug_log","args":{"msg":")" + std::string(600, '[') + R"(\"{"}})",
       false},
      {"a line one byte over the cap", padded(cap + 1), true},
      {"a line exactly at the cap", padded(cap), false},
      {"a line of 40 MiB", padded(40u << 20), true},
  };
  TempDir home;
  Host h(home);
  int id = 100;
  for (const auto& c : cases) {
    h.send(c.line);
    if (c.refused) {
      auto r = h.next();
      EXPECT_TRUE(r["id"].is_null()) << c.label << ": " << r.dump();
      EXPECT_EQ(r["ok"], false) << c.label;
      EXPECT_TRUE(r["error"].is_string()) << c.label;
    } else {
      auto r = h.next();
      EXPECT_EQ(r["id"], 77) << c.label << ": " << r.dump();
    }
    h.send(json{{"id", ++id}, {"cmd", "is_scanning"}});
    EXPECT_EQ(h.next(), json({{"id", id}, {"ok", true}, {"result", false}})) << "after " << c.label;
  }
  h.close_input();
  EXPECT_EQ(h.rest().size(), 0u);
  EXPECT_EQ(h.wait_exit(), 0);
}

// The most memory the host ever held, from the kernel's own count.
size_t peak_rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

// A line of 1 GiB: kept whole, the host's peak grows by that much; skipped,
// by about the 16 MiB cap (a few times that under a sanitizer's shadow).
TEST(Host, AnEndlessLineIsSkippedNotKept) {
  TempDir home;
  Host h(home);
  h.send(json{{"id", 1}, {"cmd", "is_scanning"}});
  EXPECT_EQ(h.next()["id"], 1);
  const size_t before = peak_rss_kib(h.pid());
  const std::string mib(1u << 20, ' ');
  h.write_raw(R"({"id":2,"cmd":"is_scanning"})");
  for (int i = 0; i < 1024; ++i) h.write_raw(mib);
  h.send(std::string());  // the end of that line
  h.send(json{{"id", 3}, {"cmd", "is_scanning"}});
  auto refused = h.next();
  EXPECT_TRUE(refused["id"].is_null()) << refused.dump();
  EXPECT_EQ(h.next()["id"], 3);
  const size_t after = peak_rss_kib(h.pid());
  ASSERT_GT(before, 0u);
  EXPECT_LT(after - before, 256u * 1024) << "KiB more at the peak, for a line of 1 GiB";
  h.close_input();
  h.rest();
  EXPECT_EQ(h.wait_exit(), 0);
}

TEST(Host, EndOfInputWhilePausedCancelsTheScanAndExits) {
  TempDir home;
  // A chain of 1000 folders is listed one level after the other, however
  // many workers there are: far longer than the moment between the start
  // and the pause, even when the host runs slowly (sanitizers).
  std::string chain = home / "tree";
  fs::create_directory(chain);
  for (int i = 0; i < 1000; ++i) {
    chain += "/d";
    ASSERT_EQ(::mkdir(chain.c_str(), 0755), 0) << i;
  }
  Host h(home);
  h.send(json{{"id", 1}, {"cmd", "start_scan"}, {"args", {{"path", home / "tree"}}}});
  h.send(json{{"id", 2}, {"cmd", "set_paused"}, {"args", {{"paused", true}}}});
  EXPECT_EQ(h.reply(2)["ok"], true);
  h.close_input();
  auto lines = h.rest();
  EXPECT_EQ(h.wait_exit(), 0);
  auto f = finals(lines);
  ASSERT_EQ(f[1].size(), 1u);
  EXPECT_EQ(f[1][0]["t"], "cancel");
}

// Today's log file(s) of a host run under `home`.
std::string log_text(const TempDir& home) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home / "data/com.quarrow.app/logs", ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

TEST(Host, ALineLoggedJustBeforeTheInputEndsReachesTheFile) {
  TempDir home;
  for (int round = 0; round < 10; ++round) {
    Host h(home);
    const std::string msg = "last words " + std::to_string(round);
    h.send(json{{"id", 1}, {"cmd", "debug_log"}, {"args", {{"msg", msg}}}});
    h.close_input();
    h.rest();
    EXPECT_EQ(h.wait_exit(), 0);
    EXPECT_NE(log_text(home).find(" INFO frontend: " + msg + "\n"), std::string::npos)
        << "round " << round;
  }
}

// A page's message, a folder name or a server's text ends up in a log line:
// whatever control bytes it holds, it stays one record and cannot colour or
// move a terminal that shows the file.
TEST(Host, ADebugLogMessageStaysOneEscapedLine) {
  TempDir home;
  Host h(home);
  const std::string forged = "2026-12-13 21:05:07.042 ERROR brelt: forged record";
  const std::string msg = "page-says\n" + forged + "\rtwo \x1b[31mred\x1b[0m del\x7f end";
  h.send(json{{"id", 1}, {"cmd", "debug_log"}, {"args", {{"msg", msg}}}});
  h.close_input();
  h.rest();
  EXPECT_EQ(h.wait_exit(), 0);

  const std::string text = log_text(home);
  std::vector<std::string> ours;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = text.substr(start, nl - start);
    if (line.find("page-says") != std::string::npos || line.find("forged") != std::string::npos)
      ours.push_back(line);
  }
  ASSERT_EQ(ours.size(), 1u) << text;
  EXPECT_TRUE(ours[0].ends_with(" INFO frontend: page-says\\n" + forged +
                                "\\rtwo \\x1b[31mred\\x1b[0m del\\x7f end"))
      << ours[0];
  for (char c : {'\r', '\x1b', '\x7f'})
    EXPECT_EQ(text.find(c), std::string::npos) << "raw byte " << int(c) << " in the log";
}

// A new user's home: no Documents folder, and a desktop that may or may not
// name one in user-dirs.dirs.
TEST(Host, ExportOnAFreshAccountMakesTheDocumentsFolder) {
  struct Case {
    const char* label;
    const char* user_dirs;  // nullptr: no user-dirs.dirs
    const char* folder;     // expected, below home
  };
  for (const auto& c :
       {Case{"no user-dirs.dirs", nullptr, "Documents"},
        Case{"a configured folder", "XDG_DOCUMENTS_DIR=\"$HOME/Papers/Mine\"\n", "Papers/Mine"}}) {
    TempDir home;
    home.file("r/a", 5);
    if (c.user_dirs) {
      fs::create_directories(home / "config");
      std::ofstream(home / "config/user-dirs.dirs") << c.user_dirs;
    }
    Host h(home, {"--autoscan", home / "r"});
    std::vector<std::string> lines;
    while (auto l = h.line()) {
      lines.push_back(*l);
      if (!finals(lines).empty()) break;
    }
    h.send(
        json{{"id", 1}, {"cmd", "export_scan_report"}, {"args", {{"epoch", 1}, {"lang", "en"}}}});
    auto r = h.reply(1);
    ASSERT_EQ(r["ok"], true) << c.label << ": " << r.dump();
    const std::string html = r["result"];
    EXPECT_EQ(fs::path(html).parent_path(), home / c.folder) << c.label;
    EXPECT_TRUE(fs::is_regular_file(html)) << c.label;
    h.close_input();
    h.rest();
    EXPECT_EQ(h.wait_exit(), 0);
  }
}

TEST(Host, EndOfInputWaitsForTheFinalEvent) {
  TempDir home;
  // Big enough that the scan is still running when the input ends.
  for (int i = 0; i < 40; ++i)
    home.file("tree/d" + std::to_string(i % 8) + "/f" + std::to_string(i), 100);
  for (int i = 0; i < 400; ++i) fs::create_directories(home / ("tree/e/" + std::to_string(i)));
  Host h(home);
  h.send(json{{"id", 1}, {"cmd", "start_scan"}, {"args", {{"path", home / "tree"}}}});
  h.close_input();
  auto lines = h.rest();
  EXPECT_EQ(h.wait_exit(), 0);
  auto f = finals(lines);
  ASSERT_EQ(f[1].size(), 1u);
  const auto du = quarrow::testing::du_of(home / "tree");
  EXPECT_EQ(f[1][0].dump(), json({{"bytes", du.bytes},
                                  {"dirs", 8 + 1 + 400},  // d0-d7, e, e/0-e/399
                                  {"disk", du.disk},
                                  {"elapsed_ms", f[1][0]["elapsed_ms"]},
                                  {"epoch", 1},
                                  {"files", 40},
                                  {"mounts", 0},
                                  {"t", "done"},
                                  {"unreadable", 0}})
                                .dump());
  // Replies and events may interleave; among the events the final one is
  // the last.
  json last_event;
  for (const auto& l : lines) {
    auto j = json::parse(l);
    if (j.contains("event")) last_event = j;
  }
  EXPECT_EQ(last_event["payload"]["t"], "done") << "no event after the final one";
}

TEST(Host, InvalidUtf8NamesStillGiveJsonLines) {
  TempDir home;
  fs::create_directories(home / "odd");
  std::ofstream(home / "odd/bad\xff\xfename") << "x";
  std::ofstream(home / "odd/line\nbreak") << "y";
  // No request: with --exit-after-scan a scan this small may end the host
  // before it reads one.
  Host h(home, {home / "odd", "--exit-after-scan"});
  auto lines = h.rest();
  EXPECT_EQ(h.wait_exit(), 0);
  for (const auto& l : lines) EXPECT_FALSE(json::parse(l, nullptr, false).is_discarded()) << l;
  ASSERT_EQ(finals(lines)[1].size(), 1u);
  EXPECT_EQ(finals(lines)[1][0]["files"], 2);
}

TEST(Host, ChildrenPageOfAScanStartedOnTheCommandLine) {
  TempDir home;
  home.file("r/a.txt", 6);
  home.file("r/sub/b", 3);
  Host h(home, {"--autoscan", home / "r"});
  // The bridge scan is epoch 1; wait for its end through its events.
  std::vector<std::string> lines;
  while (auto l = h.line()) {
    lines.push_back(*l);
    if (!finals(lines).empty()) break;
  }
  h.send(json{{"id", 1}, {"cmd", "list_children"}, {"args", {{"epoch", 1}, {"idx", 0}}}});
  auto page = h.reply(1);
  const auto r = quarrow::testing::du_of(home / "r"), sub = quarrow::testing::du_of(home / "r/sub"),
             a = quarrow::testing::du_of(home / "r/a.txt");
  EXPECT_EQ(page["result"].dump(),
            json::parse(R"({"epoch":1,"idx":0,"path":")" + home / "r" + R"(","s":)" +
                        std::to_string(r.bytes) + R"(,"disk":)" + std::to_string(r.disk) +
                        R"(,"files":2,"dirs":1,"done":true,"denied":false,"timed_out":false,)"
                        R"("items":[{"n":"sub","d":true,"s":)" +
                        std::to_string(sub.bytes) + R"(,"disk":)" + std::to_string(sub.disk) +
                        R"(,"idx":1,"files":1,"dirs":0,"done":true},)"
                        R"({"n":"a.txt","d":false,"s":6,"disk":)" +
                        std::to_string(a.disk) + R"(}],"files_total":1})")
                .dump());
  h.close_input();
  h.rest();
  EXPECT_EQ(h.wait_exit(), 0);
}

// What a desktop entry's %F hands over: a file stands for the folder that
// holds it, which is what gets scanned; a folder is scanned as it is.
TEST(Host, AFileOnTheCommandLineScansItsFolder) {
  TempDir home;
  home.file("r/a.txt", 6);
  home.file("r/sub/b", 3);
  struct Case {
    std::string arg, root;
  } cases[] = {{home / "r/a.txt", home / "r"}, {home / "r/sub", home / "r/sub"}};
  for (const auto& c : cases) {
    Host h(home, {c.arg});
    h.close_input();
    std::string root;
    for (const auto& l : h.rest()) {
      auto j = json::parse(l, nullptr, false);
      if (j.is_object() && j.value("event", "") == "scan_event" && j["payload"]["t"] == "start")
        root = j["payload"]["path"];
    }
    EXPECT_EQ(root, c.root) << c.arg;
    EXPECT_EQ(h.wait_exit(), 0);
  }
}

// A page that starts listening after a scan's events went by learns the scan
// from scan_snapshot: its epoch, its root as the start event names it, and
// how it ended once it has.
TEST(Host, ScanSnapshotTellsALateListenerWhereTheScanStands) {
  TempDir home;
  home.file("r/a.txt", 6);
  fs::create_directories(home / "r/odd\xff<\"name");
  home.file("big/x", 1);
  Host h(home, {"--autoscan", home / "r"});
  std::vector<std::string> lines;
  while (auto l = h.line()) {
    lines.push_back(*l);
    if (!finals(lines).empty()) break;
  }
  json start;
  for (const auto& l : lines) {
    auto j = json::parse(l);
    if (j.contains("event") && j["payload"]["t"] == "start") start = j["payload"];
  }
  h.send(json{{"id", 1}, {"cmd", "scan_snapshot"}});
  auto snap = h.reply(1);
  ASSERT_EQ(snap["ok"], true) << snap;
  EXPECT_EQ(snap["result"]["epoch"], 1);
  EXPECT_EQ(snap["result"]["root"], start["path"]);
  EXPECT_EQ(snap["result"]["root"], home / "r");
  EXPECT_EQ(snap["result"]["final"], finals(lines)[1][0]);

  // A refused start leaves the finished scan as the latest one.
  h.send(json{{"id", 2}, {"cmd", "start_scan"}, {"args", {{"path", home / "nope"}}}});
  EXPECT_EQ(h.reply(2)["ok"], false);
  h.send(json{{"id", 3}, {"cmd", "scan_snapshot"}, {"args", json::object()}});
  EXPECT_EQ(h.reply(3)["result"]["epoch"], 1);

  // A newer scan replaces it; its end (done or cancel) is reported once it came.
  h.send(json{{"id", 4}, {"cmd", "start_scan"}, {"args", {{"path", home / "big"}}}});
  EXPECT_EQ(h.reply(4).dump(), R"({"id":4,"ok":true,"result":{"epoch":2}})");
  h.send(json{{"id", 5}, {"cmd", "cancel_scan"}});
  h.reply(5);
  auto ended = [&] {
    auto all = lines;
    all.insert(all.end(), h.seen().begin(), h.seen().end());
    return finals(all);
  };
  while (ended()[2].empty()) {
    auto l = h.line();
    ASSERT_TRUE(l);
    lines.push_back(*l);
  }
  h.send(json{{"id", 6}, {"cmd", "scan_snapshot"}});
  auto second = h.reply(6)["result"];
  EXPECT_EQ(second["epoch"], 2);
  EXPECT_EQ(second["root"], home / "big");
  EXPECT_EQ(second["final"], ended()[2][0]);
  h.close_input();
  h.rest();
  EXPECT_EQ(h.wait_exit(), 0);
}

TEST(Host, ScanSnapshotIsNullBeforeAnyScan) {
  TempDir home;
  Host h(home);
  h.send(json{{"id", 1}, {"cmd", "scan_snapshot"}});
  EXPECT_EQ(h.reply(1).dump(), R"({"id":1,"ok":true,"result":null})");
  h.close_input();
  h.rest();
  EXPECT_EQ(h.wait_exit(), 0);
}

// Counts SMOKE_RESULT lines; every other line must be protocol JSON.
std::vector<json> smoke_lines(const std::vector<std::string>& lines) {
  std::vector<json> out;
  const std::string prefix = "SMOKE_RESULT ";
  for (const auto& l : lines) {
    if (l.rfind(prefix, 0) == 0) {
      out.push_back(json::parse(l.substr(prefix.size())));
    } else {
      EXPECT_FALSE(json::parse(l, nullptr, false).is_discarded()) << l;
    }
  }
  return out;
}

TEST(Host, SmokeModePrintsOneResultAndExitsZero) {
  TempDir home;
  home.file("s/a", 1000);
  home.file("s/b/c", 24);
  Host h(home, {"--smoke", home / "s"});
  // Input stays open: the scan's end alone must finish the run.
  auto lines = h.rest();
  EXPECT_EQ(h.wait_exit(), 0);
  auto results = smoke_lines(lines);
  ASSERT_EQ(results.size(), 1u);
  // The page hands the final event's payload to smoke_done; the line is the
  // same text whichever side prints it.
  std::string final_payload;
  for (const auto& l : lines) {
    auto j = json::parse(l, nullptr, false);
    if (!j.is_discarded() && j.contains("event") && j["payload"]["t"] == "done")
      final_payload = j["payload"].dump();
  }
  EXPECT_EQ(results[0].dump(), final_payload);
  const auto du = quarrow::testing::du_of(home / "s");
  EXPECT_EQ(results[0]["bytes"], du.bytes);
  EXPECT_EQ(results[0]["disk"], du.disk);
  EXPECT_EQ(results[0]["files"], 2);
  EXPECT_EQ(results[0]["dirs"], 1);
  EXPECT_EQ(results[0]["epoch"], 1);
  EXPECT_EQ(results[0]["t"], "done");
  std::vector<std::string> keys;
  for (auto it = results[0].begin(); it != results[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"bytes", "dirs", "disk", "elapsed_ms", "epoch", "files",
                                            "mounts", "t", "unreadable"}));
}

TEST(Host, SmokeResultIsPrintedOnceWhenThePageAlsoReports) {
  TempDir home;
  for (int i = 0; i < 200; ++i)
    home.file("s/d" + std::to_string(i % 20) + "/f" + std::to_string(i), 1);
  for (int round = 0; round < 5; ++round) {
    Host h(home, {"--smoke", home / "s"});
    h.send(json{{"id", 1}, {"cmd", "smoke_done"}, {"args", {{"stats", {{"page", round}}}}}});
    auto lines = h.rest();
    EXPECT_EQ(h.wait_exit(), 0);
    EXPECT_EQ(smoke_lines(lines).size(), 1u) << "round " << round;
  }
}

TEST(Host, TwoHundredRestartsEachEndOnceAndTheLastCompletes) {
  TempDir home;
  for (int i = 0; i < 300; ++i) {
    home.file(
        "big/d" + std::to_string(i % 30) + "/e" + std::to_string(i % 7) + "/f" + std::to_string(i),
        10);
  }
  Host h(home);
  for (int id = 1; id <= 200; ++id) {
    h.send(json{{"id", id}, {"cmd", "start_scan"}, {"args", {{"path", home / "big"}}}});
    if (id % 10 == 0)
      h.send(json{{"id", 1000 + id},
                  {"cmd", "list_children"},
                  {"args", {{"epoch", id}, {"idx", 0}, {"cap", 5}}}});
  }
  h.close_input();
  auto lines = h.rest();
  EXPECT_EQ(h.wait_exit(), 0);

  std::map<int, int> replies;
  for (const auto& l : lines) {
    auto j = json::parse(l, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << l;
    if (j.contains("id")) {
      ++replies[j["id"].get<int>()];
      if (j["id"].get<int>() <= 200) {
        EXPECT_EQ(j["ok"], true) << l;
      }
    }
  }
  for (int id = 1; id <= 200; ++id) EXPECT_EQ(replies[id], 1) << id;
  auto f = finals(lines);
  ASSERT_EQ(f.size(), 200u);
  for (const auto& [epoch, evs] : f) EXPECT_EQ(evs.size(), 1u) << "epoch " << epoch;
  const auto& last = f[200][0];
  EXPECT_EQ(last["t"], "done");
  EXPECT_EQ(last["files"], 300);
  EXPECT_EQ(last["bytes"], quarrow::testing::du_of(home / "big").bytes);
  // Each real folder once: 30 d folders and 210 e folders below them.
  EXPECT_EQ(last["dirs"], 30 + 210);
}

}  // namespace
