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
  // An import or a save can take minutes: never on the lane, which serves
  // the scan on screen meanwhile.
  EXPECT_EQ(h.dispatcher.kind("open_scan"), CommandKind::Async);
  EXPECT_EQ(h.dispatcher.kind("save_scan"), CommandKind::Async);
  EXPECT_EQ(h.dispatcher.kind("scan_heartbeat"), CommandKind::Sync);
  EXPECT_EQ(h.dispatcher.kind("unknown"), CommandKind::Lane);
  // Everything else touches the disk, the tree or the scan states: off the
  // event loop, in arrival order.
  for (auto name : {"start_scan", "cancel_scan", "set_paused", "is_scanning", "smoke_done",
                    "debug_log", "is_smoke_mode", "list_children", "export_scan_report",
                    "scan_snapshot", "open_explorer", "open_log_dir", "load_user_rules",
                    "home_folder", "scan_handed_over", "show_notification", "scan_origin"}) {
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
      {{"--smoke", "p", "--autoscan", "q"}, false, "q", "p", "p"},
      {{"--autoscan", "--smoke"}, false, "--smoke", {}, "--smoke"},
      {{"--autoscan=a=b", "--smoke=s"}, false, "a=b", "s", "s"},
      {{"--exit-after-scan", "", "z"}, true, "z", {}, "z"},
      {{"--smoke", "s1", "--smoke", "s2"}, false, {}, "s2", "s2"},
      // "--" ends the options: a folder may be called "-v" or "--help".
      {{"--", "-v"}, false, "-v", {}, "-v"},
      {{"--exit-after-scan", "--", "--help", "--", "x"}, true, "x", {}, "x"},
  };
  for (const auto& c : cases) {
    auto got = parse_launch_args(c.argv);
    std::string label;
    for (const auto& a : c.argv) label += "[" + a + "]";
    EXPECT_EQ(got.exit_after_scan, c.exit_after) << label;
    EXPECT_EQ(got.autoscan, c.autoscan) << label;
    EXPECT_EQ(got.smoke, c.smoke) << label;
    EXPECT_EQ(got.bridge_path(), c.bridge) << label;
    EXPECT_FALSE(got.help || got.version || got.error) << label;
  }
}

// --help, --version and GTK's own options are known; any other word that
// starts with "-", or an option missing its value, is a usage error named
// by its first such word.
TEST(LaunchArgs, KnownOptionsAndUsageErrors) {
  using quarrow::commands::parse_launch_args;
  struct Case {
    std::vector<std::string> argv;
    bool help, version;
    std::vector<std::string> toolkit;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {{"--help"}, true, false, {}, {}},
      {{"/tmp", "--version"}, false, true, {}, {}},
      {{"--display", ":1", "--display=:2", "--g-fatal-warnings"},
       false,
       false,
       {"--display=:1", "--display=:2", "--g-fatal-warnings"},
       {}},
      {{"--class", "C", "--name=N", "--gtk-module", "m"},
       false,
       false,
       {"--class=C", "--name=N", "--gtk-module=m"},
       {}},
      {{"--bogus"}, false, false, {}, "--bogus"},
      {{"-v", "--verbose"}, false, false, {}, "-v"},
      {{"-"}, false, false, {}, "-"},
      {{"a", "--unknown=3", "--exit-after-scan"}, false, false, {}, "--unknown=3"},
      {{"--help=1"}, false, false, {}, "--help=1"},
      {{"--exit-after-scan=yes"}, false, false, {}, "--exit-after-scan=yes"},
      {{"--autoscan"}, false, false, {}, "--autoscan"},
      {{"--smoke"}, false, false, {}, "--smoke"},
      {{"--display"}, false, false, {}, "--display"},
      {{"--", "--bogus"}, false, false, {}, {}},
  };
  for (const auto& c : cases) {
    auto got = parse_launch_args(c.argv);
    std::string label;
    for (const auto& a : c.argv) label += "[" + a + "]";
    EXPECT_EQ(got.help, c.help) << label;
    EXPECT_EQ(got.version, c.version) << label;
    EXPECT_EQ(got.toolkit, c.toolkit) << label;
    EXPECT_EQ(got.error, c.error) << label;
  }
}

// A relative path is made absolute by the launch that was given it, against
// the folder it was typed in, byte for byte; without that folder (removed
// under the shell) only a relative path is refused.
TEST(LaunchArgs, RelativePathsResolveAgainstTheirOwnWorkingFolder) {
  using quarrow::commands::parse_launch_args;
  using quarrow::commands::resolve_launch_paths;
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> cwd;
    std::optional<std::string> autoscan, smoke;  // after resolving
    bool refused;
  };
  const std::vector<Case> cases = {
      {{"one"}, "/w", "/w/one", {}, false},
      {{"./a/b"}, "/w/", "/w/a/b", {}, false},
      {{"."}, "/w", "/w", {}, false},
      {{".//x"}, "/", "/x", {}, false},
      {{"../up"}, "/w", "/w/../up", {}, false},
      {{"caf\xff"}, "/d\xfe", "/d\xfe/caf\xff", {}, false},
      {{"--smoke", "s", "/abs"}, "/w", "/abs", "/w/s", false},
      {{"/abs"}, std::nullopt, "/abs", {}, false},
      {{}, std::nullopt, {}, {}, false},
      {{"one"}, std::nullopt, {}, {}, true},
      {{"--smoke", "s"}, std::nullopt, {}, {}, true},
  };
  for (const auto& c : cases) {
    auto launch = parse_launch_args(c.argv);
    std::string label = c.cwd.value_or("(gone)") + ":";
    for (const auto& a : c.argv) label += "[" + a + "]";
    const auto resolved = resolve_launch_paths(launch, c.cwd);
    EXPECT_EQ(!resolved, c.refused) << label;
    if (!resolved) {
      EXPECT_NE(resolved.error().find("working folder"), std::string::npos) << resolved.error();
      continue;
    }
    EXPECT_EQ(launch.autoscan, c.autoscan) << label;
    EXPECT_EQ(launch.smoke, c.smoke) << label;
  }
}

// What a second launch hands over parses back to what it stands for, and
// the running instance takes only an absolute path from it.
TEST(LaunchArgs, HandedOverWordsAndTheirFolder) {
  using quarrow::commands::handed_over_folder;
  using quarrow::commands::launch_words;
  using quarrow::commands::parse_launch_args;
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {},
           {"--exit-after-scan", "/a b"},
           {"--", "-dash"},
           {"--smoke", "--x", "--display=:1", "/p\xff\n"},
           {"--help", "--version"},
       }) {
    const auto launch = parse_launch_args(argv);
    const auto again = parse_launch_args(launch_words(launch));
    EXPECT_EQ(again.exit_after_scan, launch.exit_after_scan);
    EXPECT_EQ(again.autoscan, launch.autoscan);
    EXPECT_EQ(again.smoke, launch.smoke);
    EXPECT_EQ(again.help, launch.help);
    EXPECT_EQ(again.version, launch.version);
    EXPECT_EQ(again.error, std::nullopt);
  }

  TempDir tmp;
  const std::string folder = tmp.mkdir("caf\xff");
  const std::string file = tmp.file("caf\xff/one", 10);
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> folder;
  } cases[] = {
      {{"quarrow", "--autoscan", folder}, folder},
      {{"quarrow", "--autoscan", file}, folder},  // a file stands for its folder
      {{"quarrow", "--exit-after-scan"}, {}},
      {{"quarrow"}, {}},
      {{}, {}},
      // Relative to nothing the running instance knows.
      {{"quarrow", "--autoscan", "one"}, {}},
      {{"quarrow", "--bogus", folder}, {}},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.argv) label += "[" + a + "]";
    EXPECT_EQ(handed_over_folder(c.argv), c.folder) << label;
  }
}

}  // namespace
