// Argument decoding and the command line: a bad call is refused with a text
// naming the argument and the command, and nothing runs.
#include <fstream>

#include "commands/args.h"
#include "commands/launch_args.h"
#include "commands/wire.h"
#include "support.h"

namespace {

using namespace qtest;

// Sends each bad call through a fresh Harness and checks both ends: the caller gets an error with
// exactly the expected text, and the app shows no trace of the call, neither a new scan epoch nor
// anything spawned or shown.
TEST(Args, BadArgumentsAreRefusedAndTheCommandDoesNotRun) {
  TempDir tmp;
  struct Case {
    std::string cmd;
    json args;
    std::string error;
  };
  // Null arguments read like an empty object, so both report the missing path, while an array is
  // refused as a whole with no argument named. 4294967296 is 2^32, one more than an unsigned
  // 32-bit idx can hold. The row with cap -3 has a good epoch and idx, so the error must come from
  // the optional argument.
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
    // The counter is at 0 until a scan takes an epoch, so a start_scan row that slipped through
    // would show here.
    EXPECT_EQ(h.states->epoch.last.load(), 0u) << "nothing may run for " << c.cmd;
    // Covers commands such as open_explorer, which would leave the epoch at 0 even if they ran.
    EXPECT_TRUE(h.launcher->spawned.empty() && h.launcher->shown.empty()) << c.cmd;
  }
}

// A key the command does not know is no error, and a command without arguments accepts null as
// well as an empty object. A null cap counts as a cap left out.
TEST(Args, ExtraKeysAreIgnoredAndArgumentlessCommandsTakeNull) {
  Harness h;
  EXPECT_TRUE(h("is_scanning", json()).ok);
  EXPECT_TRUE(h("is_scanning", json::object()).ok);
  EXPECT_TRUE(h("cancel_scan", {{"whatever", 1}}).ok);
  // No scan has run in this Harness, so list_children itself has to refuse. Its own text proves
  // that decoding passed; a decoding error would start with "invalid args".
  auto r = h("list_children", {{"epoch", 1}, {"idx", 0}, {"cap", nullptr}, {"extra", true}});
  EXPECT_EQ(r.value, "尚无扫描树（未开始扫描）") << "decoded fine, refused by the command";
}

TEST(Wire, NestingIsCountedOutsideStringsOnly) {
  using quarrow::commands::json_nesting_exceeds;
  struct Case {
    std::string text;
    size_t limit;
    // True once the depth goes past the limit; a depth equal to it still passes, as the rows with
    // 512 and 513 brackets show.
    bool exceeds;
  };
  // Braces and brackets share one count, so an array inside an object is depth 2. After the
  // escaped backslash the next quote ends the string, so the two brackets behind it count and
  // reach depth 3 against a limit of 1. Stray closers leave the count at 0; if it went negative,
  // the four openers would not get past 3.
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
  // Called without a limit, so these two lines pin the default at 512, here with curly braces.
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
  // An unregistered name also reads as Lane, so the kind alone does not show that a command
  // exists.
  EXPECT_EQ(h.dispatcher.kind("unknown"), CommandKind::Lane);
  // Everything else touches the disk, the tree or the scan states: off the
  // event loop, in arrival order.
  for (auto name :
       {"start_scan", "cancel_scan", "set_paused", "is_scanning", "smoke_done", "debug_log",
        "is_smoke_mode", "list_children", "export_scan_report", "scan_snapshot", "open_explorer",
        "open_log_dir", "load_user_rules", "home_folder", "show_notification", "scan_origin"}) {
    // Needed beside the kind check: a misspelt or dropped command would still report Lane.
    EXPECT_TRUE(h.dispatcher.has(name)) << name;
    EXPECT_EQ(h.dispatcher.kind(name), CommandKind::Lane) << name;
  }
  EXPECT_FALSE(h.dispatcher.has("tray_menu_action"));

  quarrow::commands::Dispatcher d(h.app, h.states);
  d.add("tray_menu_action", CommandKind::Sync,
        [](const json& args, const quarrow::commands::CallContext& ctx, quarrow::Reply reply) {
          // The reader is given the command's name because the refusal text quotes it. The handler
          // has no branch for a missing key: the read fails before reply is reached, and the
          // caller still gets the error.
          auto action = quarrow::commands::ArgReader("tray_menu_action", args).str("action");
          reply(action + "@" + ctx.window);
        });
  // Filled by reference from the reply callback and read right after dispatch, which works because
  // this Sync command answers before dispatch returns.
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
    // bridge is what bridge_path() should give: the smoke path when there is one, otherwise the
    // autoscan path, whichever came first on the line.
    std::optional<std::string> autoscan, smoke, bridge;
  };
  // An option with a value takes the next word whatever it looks like, so --autoscan --smoke
  // yields the path "--smoke". The joined form splits at the first equals sign, which leaves a=b
  // whole. After the first -- the words --help, -- and x are plain paths, and x wins as the last
  // one.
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
      {{"-f", "-"}, false, "-", {}, "-"},
      {{"--file=s.json"}, false, "s.json", {}, "s.json"},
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
  // -f marks its path as a saved scan; a later path, given any other way, does not.
  for (const auto& [argv, open] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"-f", "x"}, true},
           {{"--file", "x"}, true},
           {{"-f", "x", "y"}, false},
           {{"y", "-f", "x"}, true},
           {{"-f", "x", "--autoscan", "y"}, false},
           {{"-f", "x", "--smoke", "s"}, true},
           {{"x"}, false},
       })
    EXPECT_EQ(parse_launch_args(argv).open_scan, open) << argv.front() << " " << argv.back();
}

// --help, --version and GTK's own options are known; any other word that
// starts with "-", or an option missing its value, is a usage error named
// by its first such word.
TEST(LaunchArgs, KnownOptionsAndUsageErrors) {
  using quarrow::commands::parse_launch_args;
  struct Case {
    std::vector<std::string> argv;
    bool help, version;
    // Toolkit options in the one-word form, whichever way they were typed: the two words --display
    // and :1 are expected as --display=:1. An option without a value stays as it is.
    std::vector<std::string> toolkit;
    std::optional<std::string> error;
  };
  // Options without a value refuse one, hence the error for --help=1. The short -f takes its path
  // as a separate word, so -f=x is unknown although --file=s.json is fine. With several bad words
  // the first is named: -v, not --verbose.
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
      {{"-f"}, false, false, {}, "-f"},
      {{"-f=x"}, false, false, {}, "-f=x"},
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
  // The join drops a leading ./ and adds no second slash: ./a/b in /w/ gives /w/a/b. A .. is kept,
  // since behind a symbolic link it may lead somewhere other than the text suggests. Without a
  // folder, an absolute path, a - after -f and an empty line still pass, as nothing in them needs
  // one.
  const std::vector<Case> cases = {
      {{"one"}, "/w", "/w/one", {}, false},
      {{"./a/b"}, "/w/", "/w/a/b", {}, false},
      {{"."}, "/w", "/w", {}, false},
      {{".//x"}, "/", "/x", {}, false},
      {{"../up"}, "/w", "/w/../up", {}, false},
      {{"caf\xff"}, "/d\xfe", "/d\xfe/caf\xff", {}, false},
      {{"--smoke", "s", "/abs"}, "/w", "/abs", "/w/s", false},
      {{"/abs"}, std::nullopt, "/abs", {}, false},
      // Standard input, not a file called "-" in the working folder.
      {{"-f", "-"}, std::nullopt, "-", {}, false},
      {{"-f", "s.json"}, "/w", "/w/s.json", {}, false},
      {{}, std::nullopt, {}, {}, false},
      {{"one"}, std::nullopt, {}, {}, true},
      {{"--smoke", "s"}, std::nullopt, {}, {}, true},
  };
  for (const auto& c : cases) {
    auto launch = parse_launch_args(c.argv);
    std::string label = c.cwd.value_or("(gone)") + ":";
    for (const auto& a : c.argv) label += "[" + a + "]";
    // Changes launch in place; the result tells success from failure and carries the error text.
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
TEST(LaunchArgs, HandedOverWordsAndTheirTarget) {
  using quarrow::commands::handed_over_target;
  using quarrow::commands::launch_words;
  using quarrow::commands::parse_launch_args;
  // Takes each line through parse, launch_words and parse again. The words need not be spelled as
  // before, but their meaning has to survive, also for a path that starts with a dash and a smoke
  // value that looks like an option.
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {},
           {"--exit-after-scan", "/a b"},
           {"--", "-dash"},
           {"--smoke", "--x", "--display=:1", "/p\xff\n"},
           {"--help", "--version"},
           {"-f", "/s.json"},
       }) {
    const auto launch = parse_launch_args(argv);
    const auto again = parse_launch_args(launch_words(launch));
    EXPECT_EQ(again.exit_after_scan, launch.exit_after_scan);
    EXPECT_EQ(again.autoscan, launch.autoscan);
    EXPECT_EQ(again.open_scan, launch.open_scan);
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
    std::optional<std::string> path;
    bool open_scan;
  } cases[] = {
      {{"quarrow", "--autoscan", folder}, folder, false},
      {{"quarrow", "--autoscan", file}, folder, false},  // a file stands for its folder
      // Named as a saved scan: opened, and its content judged by the reader.
      {{"quarrow", "--file", file}, file, true},
      {{"quarrow", "--exit-after-scan"}, {}, false},
      {{"quarrow"}, {}, false},
      {{}, {}, false},
      // Relative to nothing the running instance knows.
      {{"quarrow", "--autoscan", "one"}, {}, false},
      {{"quarrow", "--file", "-"}, {}, false},
      {{"quarrow", "--bogus", folder}, {}, false},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.argv) label += "[" + a + "]";
    const auto got = handed_over_target(c.argv);
    // Nothing is expected for a relative path, standard input, a line without a path, or a usage
    // error, which drops even the absolute folder given after --bogus.
    EXPECT_EQ(got ? std::optional(got->path) : std::nullopt, c.path) << label;
    if (got) {
      EXPECT_EQ(got->open_scan, c.open_scan) << label;
    }
  }
}

// launch_target goes by what a file holds: an export is opened itself whatever its name, another
// regular file leads to the folder it lies in, and a missing file or a folder comes back
// unchanged.
TEST(LaunchArgs, ASavedScanIsOpenedByItsContentAnyOtherFileMeansItsFolder) {
  using quarrow::commands::launch_target;
  TempDir tmp;
  const std::string folder = tmp.mkdir("d");
  const std::string plain = R"([1,2,{},[{"name":"/x"}]])";
  // The same export, compressed (gzip -n, zstd).
  const std::string gz(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x8b\x36\xd4\x31\xd2\xa9\xae\xd5\x89"
      "\xae\x56\xca\x4b\xcc\x4d\x55\xb2\x52\xd2\xaf\x50\xaa\x8d\x8d\x05\x00\x14\x7f"
      "\x7e\x39\x18\x00\x00\x00",
      44);
  // The length is spelled out because the bytes contain zeros; built from the bare literal, the
  // string would end after seven bytes.
  const std::string zst(
      "\x28\xb5\x2f\xfd\x24\x18\xc1\x00\x00\x5b\x31\x2c\x32\x2c\x7b\x7d\x2c\x5b\x7b"
      "\x22\x6e\x61\x6d\x65\x22\x3a\x22\x2f\x78\x22\x7d\x5d\x5d\x77\x73\x78\xcc",
      37);
  // The stream is a temporary, so the file is flushed and closed before the path is returned.
  const auto put = [&](const std::string& name, const std::string& bytes) {
    const std::string p = folder + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  };
  struct Case {
    const char* what;
    std::string path;
    bool open_scan;
  } cases[] = {
      {"plain export", put("scan.json", plain), true},
      {"gzip export", put("scan.json.gz", gz), true},
      {"zstd export, any name", put("scan.bin", zst), true},
      {"ordinary text", put("notes.json", "hello\n"), false},
      {"JSON that is no export", put("pkg.json", R"({"name":"x"})"), false},
      {"an array that is no export", put("list.json", "[2,3]"), false},
      {"missing file", folder + "/gone.json", false},
      {"folder", folder, false},
  };
  for (const auto& c : cases) {
    const auto t = launch_target(c.path);
    EXPECT_EQ(t.open_scan, c.open_scan) << c.what;
    // Read off the labels of the table, so renaming those two rows would change the expectation.
    const bool regular = std::string(c.what) != "missing file" && std::string(c.what) != "folder";
    // notes.json is regular and no export, so the folder is expected; scan.json and gone.json keep
    // their own path.
    EXPECT_EQ(t.path, c.open_scan || !regular ? c.path : folder) << c.what;
  }
}

}  // namespace
