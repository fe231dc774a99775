// Argument decoding and the command line: a bad call is refused with a text
// naming the argument and the command, and nothing runs.
#include "commands/args.h"
#include "commands/launch_args.h"
#include "commands/wire.h"
#include "support.h"

namespace {

using namespace qtest;

TEST(Args, BadArgumentsAreRefusedAndTheCommandDoesNotRun) {
  TempDir tmp;
  struct Case {
    std::string cmd;
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"start_scan", json::object(),
       "invalid args `path` for command `start_scan`: missing required key path"},
      {"start_scan", json(),
       "invalid args `path` for command `start_scan`: missing required key path"},
      {"start_scan",
       {{"path", 5}},
       "invalid args `path` for command `start_scan`: expected a string, found 5"},
      {"start_scan", json::array({tmp.path()}),
       "invalid args for command `start_scan`: expected an object, found array"},
      {"set_paused",
       {{"paused", "yes"}},
       "invalid args `paused` for command `set_paused`: expected a boolean, found string \"yes\""},
      {"list_children",
       {{"epoch", -1}, {"idx", 0}},
       "invalid args `epoch` for command `list_children`: expected an unsigned 64-bit integer, "
       "found -1"},
      {"list_children",
       {{"epoch", 1}, {"idx", 4294967296ull}},
       "invalid args `idx` for command `list_children`: expected an unsigned 32-bit integer, "
       "found 4294967296"},
      {"list_children",
       {{"epoch", 1.5}, {"idx", 0}},
       "invalid args `epoch` for command `list_children`: expected an unsigned 64-bit integer, "
       "found 1.5"},
      {"list_children",
       {{"epoch", 1}, {"idx", 0}, {"cap", -3}},
       "invalid args `cap` for command `list_children`: expected an unsigned 32-bit integer, "
       "found -3"},
      {"list_children",
       {{"epoch", 1}},
       "invalid args `idx` for command `list_children`: missing required key idx"},
      {"export_scan_report",
       {{"epoch", 1}},
       "invalid args `lang` for command `export_scan_report`: missing required key lang"},
      {"debug_log",
       {{"msg", nullptr}},
       "invalid args `msg` for command `debug_log`: expected a string, found null"},
      {"open_explorer",
       {{"path", json::object()}},
       "invalid args `path` for command `open_explorer`: expected a string, found object"},
      {"no_such_command", json(), "command `no_such_command` not found"},
      {"resize_tray_menu", json(), "command `resize_tray_menu` not found"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto r = h(c.cmd, c.args);
    EXPECT_TRUE(r.replied) << c.cmd;
    EXPECT_FALSE(r.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(r.value, c.error) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(h.states->epoch.last.load(), 0u) << "nothing may run for " << c.cmd;
    EXPECT_TRUE(h.launcher->spawned.empty() && h.launcher->shown.empty()) << c.cmd;
  }
}

TEST(Args, ExtraKeysAreIgnoredAndArgumentlessCommandsTakeNull) {
  Harness h;
  EXPECT_TRUE(h("is_scanning", json()).ok);
  EXPECT_TRUE(h("is_scanning", json::object()).ok);
  EXPECT_TRUE(h("cancel_scan", {{"whatever", 1}}).ok);
  auto r = h("list_children", {{"epoch", 1}, {"idx", 0}, {"cap", nullptr}, {"extra", true}});
  EXPECT_EQ(r.value, "尚无扫描树（未开始扫描）") << "decoded fine, refused by the command";
}

TEST(Wire, NestingIsCountedOutsideStringsOnly) {
  using quarrow::commands::json_nesting_exceeds;
  struct Case {
    std::string text;
    size_t limit;
    bool exceeds;
  };
  const std::vector<Case> cases = {
      {"{}", 1, false},
      {"{\"a\":[]}", 1, true},
      {"{\"a\":[]}", 2, false},
      {std::string(512, '[') + std::string(512, ']'), 512, false},
      {std::string(513, '[') + std::string(513, ']'), 512, true},
      {std::string(1'000'000, '['), 512, true},  // unclosed, as the parser would see it
      {"[\"" + std::string(600, '[') + "\"]", 2, false},
      {"[\"\\\"[[[\"]", 1, false},   // an escaped quote does not end the string
      {"[\"\\\\\",[[\"]", 1, true},  // an escaped backslash does
      {"]]]]]][[[", 3, false},       // stray closers do not bank depth
      {"]]]]]][[[[", 3, true},
      {"[][][][]", 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_nesting_exceeds(c.text, c.limit), c.exceeds)
        << c.text.substr(0, 40) << " limit " << c.limit;
  }
  EXPECT_FALSE(json_nesting_exceeds(std::string(512, '{') + std::string(512, '}')));
  EXPECT_TRUE(json_nesting_exceeds(std::string(513, '{')));
}

TEST(Dispatcher, KindsAndTheShellsOwnCommands) {
  Harness h;
  using quarrow::commands::CommandKind;
  EXPECT_EQ(h.dispatcher.kind("list_drives"), CommandKind::Async);
  EXPECT_EQ(h.dispatcher.kind("scan_heartbeat"), CommandKind::Sync);
  EXPECT_EQ(h.dispatcher.kind("unknown"), CommandKind::Lane);
  // Everything else touches the disk, the tree or the scan states: off the
  // event loop, in arrival order.
  for (auto name : {"start_scan", "cancel_scan", "set_paused", "is_scanning", "smoke_done",
                    "debug_log", "is_smoke_mode", "list_children", "export_scan_report",
                    "scan_snapshot", "open_explorer", "open_log_dir", "load_user_rules",
                    "home_folder", "scan_handed_over", "show_notification"}) {
    EXPECT_TRUE(h.dispatcher.has(name)) << name;
    EXPECT_EQ(h.dispatcher.kind(name), CommandKind::Lane) << name;
  }
  EXPECT_FALSE(h.dispatcher.has("tray_menu_action"));

  quarrow::commands::Dispatcher d(h.app, h.states);
  d.add("tray_menu_action", CommandKind::Sync,
        [](const json& args, const quarrow::commands::CallContext& ctx, quarrow::Reply reply) {
          auto action = quarrow::commands::ArgReader("tray_menu_action", args).str("action");
          reply(action + "@" + ctx.window);
        });
  std::string got;
  d.dispatch("tray_menu_action", {{"action", "prefs"}}, {"tray-menu"},
             [&](const quarrow::Result<ordered_json>& r) { got = reply_text(r); });
  EXPECT_EQ(got, "ok:\"prefs@tray-menu\"");
  d.dispatch("tray_menu_action", json::object(), {"tray-menu"},
             [&](const quarrow::Result<ordered_json>& r) { got = reply_text(r); });
  EXPECT_EQ(got,
            "err:\"invalid args `action` for command `tray_menu_action`: missing required key "
            "action\"");
}

TEST(LaunchArgs, ReadLeftToRightLastPathWins) {
  using quarrow::commands::parse_launch_args;
  struct Case {
    std::vector<std::string> argv;
    bool exit_after;
    std::optional<std::string> autoscan, smoke, bridge;
  };
  const std::vector<Case> cases = {
      {{}, false, {}, {}, {}},
      {{"--autoscan", "a", "--autoscan", "b"}, false, "b", {}, "b"},
      {{"x", "--autoscan", "y"}, false, "y", {}, "y"},
      {{"--autoscan"}, false, {}, {}, {}},
      {{"--smoke", "p", "--autoscan", "q"}, false, "q", "p", "p"},
      {{"--autoscan", "--smoke"}, false, "--smoke", {}, "--smoke"},
      {{"--smoke"}, false, {}, {}, {}},
      {{"--verbose", "-v"}, false, "-v", {}, "-v"},
      {{"--exit-after-scan", "", "z"}, true, "z", {}, "z"},
      {{"a", "--unknown=3", "--exit-after-scan"}, true, "a", {}, "a"},
      {{"--smoke", "s1", "--smoke", "s2"}, false, {}, "s2", "s2"},
  };
  for (const auto& c : cases) {
    auto got = parse_launch_args(c.argv);
    std::string label;
    for (const auto& a : c.argv) label += "[" + a + "]";
    EXPECT_EQ(got.exit_after_scan, c.exit_after) << label;
    EXPECT_EQ(got.autoscan, c.autoscan) << label;
    EXPECT_EQ(got.smoke, c.smoke) << label;
    EXPECT_EQ(got.bridge_path(), c.bridge) << label;
  }
}

}  // namespace
