// open_explorer, open_log_dir, load_user_rules, and the small path helpers
// they stand on. Nothing is really started: the launcher records.
#include <sys/stat.h>
#include <unistd.h>

#include "as_nobody.h"
#include "base/logging.h"
#include "commands/desktop.h"
#include "commands/paths.h"
#include "support.h"

namespace {

using namespace qtest;
using qk_test::as_nobody;
using quarrow::commands::file_uri;

std::string write_rules(const TempDir& tmp, const std::string& text) {
  std::ofstream(tmp / "rules.json", std::ios::binary) << text;
  return tmp.path();
}

TEST(UserRules, OnlyAnArrayComesBackUnchanged) {
  struct Case {
    const char* label;
    std::optional<std::string> content;  // nothing: no file at all
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "[]"},
      {"object", R"({"rules":[1]})", "[]"},
      {"empty array", "[]", "[]"},
      {"three entries in order, keys as written",
       R"([{"pattern":"*/cache/*","zeta":1,"alpha":2}, "x", 3])",
       R"([{"pattern":"*/cache/*","zeta":1,"alpha":2},"x",3])"},
      {"broken JSON", "[1, 2", "[]"},
      {"invalid UTF-8", "[\"\xff\"]", "[]"},
      {"empty file", "", "[]"},
      {"number", "42", "[]"},
      // Nested past what anything may copy or print without a deep stack.
      {"nested 100,000 deep", "[" + std::string(100'000, '[') + std::string(100'000, ']') + "]",
       "[]"},
      {"nested within the limit", "[[[[1]]]]", "[[[[1]]]]"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    if (c.content) write_rules(tmp, *c.content);
    EXPECT_EQ(quarrow::commands::load_user_rules(tmp.path()).dump(), c.expect) << c.label;
  }
  EXPECT_EQ(quarrow::commands::load_user_rules(std::nullopt).dump(), "[]");
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// load_user_rules(dir) as another user would get it.
std::string rules_as_nobody(const std::string& dir) {
  return as_nobody([&] { return quarrow::commands::load_user_rules(dir).dump(); });
}

TEST(UserRules, AnUnreadableRulesFileGivesAnEmptyArray) {
  TempDir tmp;
  // Others may enter the folders; only the file's own bits decide.
  std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
  const auto readable = tmp.mkdir("readable");
  write_rules(tmp, "[1]");
  std::filesystem::rename(tmp / "rules.json", readable + "/rules.json");
  ::chmod((readable + "/rules.json").c_str(), 0644);
  ASSERT_EQ(rules_as_nobody(readable), "[1]") << "the reader itself works";

  const auto locked = tmp.mkdir("locked");
  std::ofstream(locked + "/rules.json") << "[1]";
  ::chmod((locked + "/rules.json").c_str(), 0);
  EXPECT_EQ(rules_as_nobody(locked), "[]") << "mode 000";

  const auto folder = tmp.mkdir("folder");
  std::filesystem::create_directory(folder + "/rules.json");
  std::ofstream(folder + "/rules.json/x") << "[1]";
  EXPECT_EQ(quarrow::commands::load_user_rules(folder).dump(), "[]") << "a folder named rules.json";
}

// The reply is written out recursively (here, and again by the page's parser),
// so a file of a million "[" must not get that far: it would end the process
// on a stack overflow instead of leaving the built-in rules alone.
TEST(UserRules, DeepNestingIsRefusedNotFollowed) {
  const size_t depth = 1'000'000;
  for (const std::string& open : {std::string("["), std::string("[{\"a\":")}) {
    std::string text, close = open == "[" ? "]" : "}]";
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    TempDir tmp;
    write_rules(tmp, text);
    EXPECT_EQ(quarrow::commands::load_user_rules(tmp.path()).dump(), "[]") << open;
  }
  // Brackets inside strings are text, not nesting.
  TempDir tmp;
  write_rules(tmp, "[\"" + std::string(100'000, '[') + "\\\"{\"]");
  EXPECT_EQ(quarrow::commands::load_user_rules(tmp.path()).size(), 1u);
}

TEST(UserRules, DispatcherReadsBesideTheExecutable) {
  Harness h;  // FakeApp knows no executable folder
  auto r = h("load_user_rules");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value.dump(), "[]");
}

// Installed by the package manager, the program sits in /usr/bin, where no
// user may write a rules.json; the user's own configuration folder comes
// first, and the file there is the one in force even when it is broken.
TEST(UserRules, TheUserConfigurationFolderComesFirst) {
  TempDir tmp;
  const auto user = tmp.mkdir("config/quarrow");
  const auto beside = tmp.mkdir("bin");
  struct Case {
    const char* label;
    std::optional<std::string> user_file, beside_file;
    const char* expect;
  } cases[] = {
      {"only beside the program", std::nullopt, "[\"b\"]", "[\"b\"]"},
      {"only the user's", "[\"u\"]", std::nullopt, "[\"u\"]"},
      {"both: the user's", "[\"u\"]", "[\"b\"]", "[\"u\"]"},
      {"the user's is broken", "[1,", "[\"b\"]", "[]"},
      {"neither", std::nullopt, std::nullopt, "[]"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(user + "/rules.json");
    std::filesystem::remove(beside + "/rules.json");
    if (c.user_file) std::ofstream(user + "/rules.json") << *c.user_file;
    if (c.beside_file) std::ofstream(beside + "/rules.json") << *c.beside_file;
    EXPECT_EQ(quarrow::commands::load_user_rules({user, beside}).dump(), c.expect) << c.label;
  }

  // The folder follows XDG_CONFIG_HOME, else ~/.config; a relative
  // XDG_CONFIG_HOME is ignored, as the base-directory rules say.
  ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path() + "/config");
  EXPECT_EQ(quarrow::commands::user_rules_dir(), user);
  ScopedEnv relative("XDG_CONFIG_HOME", "config");
  ScopedEnv home("HOME", tmp.path());
  EXPECT_EQ(quarrow::commands::user_rules_dir(), tmp.path() + "/.config/quarrow");

  ScopedEnv back("XDG_CONFIG_HOME", tmp.path() + "/config");
  std::ofstream(user + "/rules.json") << "[\"u\"]";
  Harness h;
  EXPECT_EQ(h("load_user_rules").value.dump(), "[\"u\"]");
}

// The page compares the home folder with the paths of scan events, so it
// comes written as they are (lossy UTF-8); a home that is no absolute path
// is none.
TEST(HomeFolder, IsHomeAsTheScanEventsWriteIt) {
  struct Case {
    const char* home;
    ordered_json want;
  } cases[] = {
      {"/data/users/ann", "/data/users/ann"},
      {"/home/\xff", "/home/\xef\xbf\xbd"},
      {"relative/home", nullptr},
  };
  for (const auto& c : cases) {
    ScopedEnv home("HOME", c.home);
    Harness h;
    auto r = h("home_folder");
    EXPECT_TRUE(r.ok) << c.home;
    EXPECT_EQ(r.value, c.want) << c.home;
  }
}

TEST(Notification, GoesToTheServiceAndSaysWhetherItWasTaken) {
  Harness h;
  auto r = h("show_notification", {{"summary", "Quarrow"}, {"body", "keeps <running>"}});
  EXPECT_EQ(r.value, true);
  h.launcher->notifications_answer = false;
  EXPECT_EQ(h("show_notification", {{"summary", "Quarrow"}, {"body", "again"}}).value, false);
  using Notes = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(h.launcher->notified, (Notes{{"Quarrow", "keeps <running>"}, {"Quarrow", "again"}}));
  EXPECT_FALSE(h("show_notification", {{"summary", "Quarrow"}}).ok) << "a body is required";
}

TEST(OpenExplorer, ExistingItemIsShownByItsUri) {
  TempDir tmp;
  auto file = tmp.file("my file #1%.txt", 1);
  Harness h;
  h.launcher->file_manager_answers = true;
  auto r = h("open_explorer", {{"path", file}});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  ASSERT_EQ(h.launcher->shown.size(), 1u);
  EXPECT_EQ(h.launcher->shown[0], "file://" + tmp.path() + "/my%20file%20%231%25.txt");
  EXPECT_TRUE(h.launcher->spawned.empty());
}

TEST(OpenExplorer, WithoutFileManagerTheParentFolderOpens) {
  TempDir tmp;
  auto file = tmp.file("sub/item", 1);
  Harness h;
  auto r = h("open_explorer", {{"path", file}});
  EXPECT_TRUE(r.ok && r.value.is_null()) << r.value.dump();
  using Opened = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(h.launcher->opened, (Opened{{"files.desktop", "file://" + tmp.path() + "/sub"}}));
  EXPECT_TRUE(h.launcher->spawned.empty()) << "no xdg-open: it may start Quarrow";
}

// Quarrow declares inode/directory, so the desktop may name it as the folder
// program: started for a folder, it would hand that folder over to the
// running window. It is passed over, by its entry or its program, for the
// next program registered; with none left the page gets the folder's path.
TEST(OpenExplorer, NeverStartsQuarrowToShowAFolder) {
  TempDir tmp;
  auto file = tmp.file("sub/item", 1);
  const std::string folder_uri = "file://" + tmp.path() + "/sub";
  using App = quarrow::commands::Launcher::FolderApp;
  using Opened = std::vector<std::pair<std::string, std::string>>;
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  struct Case {
    const char* label;
    std::vector<App> apps;
    std::vector<std::string> failing;
    Opened want;
    bool unshown;
  } cases[] = {
      {"Quarrow is the default: the next one",
       {{"com.quarrow.app.desktop", "quarrow"}, {"nemo.desktop", "nemo"}},
       {},
       {{"nemo.desktop", folder_uri}},
       false},
      {"an Open With entry that runs quarrow by path",
       {{"userapp-quarrow-X1.desktop", "/opt/q/quarrow"}, {"nemo.desktop", "nemo"}},
       {},
       {{"nemo.desktop", folder_uri}},
       false},
      {"an entry that runs this very program",
       {{"mine.desktop", self}, {"nemo.desktop", "nemo"}},
       {},
       {{"nemo.desktop", folder_uri}},
       false},
      {"the default cannot start: the next one",
       {{"broken.desktop", "gone"}, {"nemo.desktop", "nemo"}},
       {"broken.desktop"},
       {{"broken.desktop", folder_uri}, {"nemo.desktop", folder_uri}},
       false},
      {"only Quarrow: nothing is started, the page gets the folder",
       {{"com.quarrow.app.desktop", "quarrow"}},
       {},
       {},
       true},
      {"no folder program at all", {}, {}, {}, true},
  };
  for (const auto& c : cases) {
    Harness h;
    h.launcher->folder_programs = c.apps;
    h.launcher->failing = c.failing;
    auto r = h("open_explorer", {{"path", file}});
    ASSERT_TRUE(r.ok) << c.label;
    EXPECT_EQ(h.launcher->opened, c.want) << c.label;
    EXPECT_TRUE(h.launcher->spawned.empty()) << c.label;
    if (c.unshown)
      EXPECT_EQ(r.value.dump(), ordered_json({{"folder", tmp.path() + "/sub"}}).dump()) << c.label;
    else
      EXPECT_TRUE(r.value.is_null()) << c.label << ": " << r.value.dump();
  }
}

TEST(OpenExplorer, PathBeginningWithDashIsNeverAnOption) {
  TempDir tmp;
  tmp.file("-rf", 1);
  tmp.mkdir("--help");
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  Harness h;
  h("open_explorer", {{"path", "-rf"}});
  h("open_explorer", {{"path", "--help/x"}});  // missing: its parent folder opens
  std::filesystem::current_path(old_cwd);

  ASSERT_EQ(h.launcher->shown, std::vector<std::string>{"file://" + tmp.path() + "/-rf"});
  using Opened = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(h.launcher->opened, (Opened{{"files.desktop", "file://" + tmp.path()},
                                        {"files.desktop", "file://" + tmp.path() + "/--help"}}));
}

TEST(OpenExplorer, MissingItemOpensItsParentFolderOnlyWhenThereIsOne) {
  TempDir tmp;
  tmp.mkdir("dir");
  Harness h;
  auto r1 = h("open_explorer", {{"path", tmp / "dir/gone"}});
  auto r2 = h("open_explorer", {{"path", tmp / "gone/deeper/item"}});  // no such folder
  auto r3 = h("open_explorer", {{"path", "/"}});                       // exists: shown
  auto r4 = h("open_explorer", {{"path", "nothing-here-at-all"}});     // no parent: nothing
  for (const auto& r : {r1, r2, r3, r4}) EXPECT_TRUE(r.ok && r.value.is_null());
  EXPECT_EQ(h.launcher->shown, std::vector<std::string>{"file:///"});
  // "/" has no parent, so without a file manager "/" itself opens.
  using Opened = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(h.launcher->opened, (Opened{{"files.desktop", "file://" + tmp.path() + "/dir"},
                                        {"files.desktop", "file:///"}}));
}

// xdg-open on a file runs it through its default application: "<file>/x"
// (missing, so its parent would open) must not open <file>, also not through
// a link.
TEST(OpenExplorer, OnlyAFolderIsEverOpened) {
  TempDir tmp;
  const auto file = tmp.file("report.html", 10);
  const auto dir = tmp.mkdir("folder");
  std::filesystem::create_symlink(file, tmp / "file-link");
  std::filesystem::create_symlink(dir, tmp / "folder-link");
  Harness h;
  for (const std::string& path :
       {file + "/x", file + "/x/y", tmp / "file-link/x", tmp / "folder-link/x", tmp / "folder/x"}) {
    auto r = h("open_explorer", {{"path", path}});
    EXPECT_TRUE(r.ok && r.value.is_null()) << path;
  }
  EXPECT_TRUE(h.launcher->shown.empty());
  using Opened = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(h.launcher->opened, (Opened{{"files.desktop", "file://" + tmp.path() + "/folder-link"},
                                        {"files.desktop", "file://" + tmp.path() + "/folder"}}));
}

// Logging is process-wide and initialised once, so before and after live in
// one test.
TEST(OpenLogDir, BeforeAndAfterLoggingIsSetUp) {
  TempDir tmp;
  Harness h;
  if (!quarrow::base::logging::initialized()) {
    testing::internal::CaptureStderr();
    auto r = h("open_log_dir");
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.value, false);
    EXPECT_NE(err.find("[ERROR] open_log_dir: logging not initialized, nothing to open"),
              std::string::npos)
        << err;
    EXPECT_TRUE(h.launcher->spawned.empty());
  }

  const std::string dir = tmp / "logs \"quoted\"";
  quarrow::base::logging::init(dir, "brelt=info,frontend=info,brelt::scan=info", "quarrow");
  const std::string active = *quarrow::base::logging::log_dir();
  // Lines that earlier tests queued may still be on their way into the new
  // folder; a file written there while it is removed fails the removal.
  ASSERT_TRUE(quarrow::base::logging::flush(5000));
  std::error_code gone;
  std::filesystem::remove_all(active, gone);
  ASSERT_FALSE(gone) << gone.message();

  auto r = h("open_log_dir");
  EXPECT_EQ(r.value, true);
  EXPECT_TRUE(std::filesystem::is_directory(active)) << "recreated";
  using Opened = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(h.launcher->shown_folders, std::vector<std::string>{*file_uri(active)})
      << "the file manager on the bus first";
  EXPECT_EQ(h.launcher->opened, (Opened{{"files.desktop", *file_uri(active)}}));

  // A file manager on the bus opens it; no other program is started.
  h.launcher->file_manager_answers = true;
  EXPECT_EQ(h("open_log_dir").value, true);
  EXPECT_EQ(h.launcher->opened.size(), 1u);
  h.launcher->file_manager_answers = false;

  // Nothing here shows folders but Quarrow: the page gets the folder's path.
  h.launcher->folder_programs = {{"com.quarrow.app.desktop", "quarrow"}};
  EXPECT_EQ(h("open_log_dir").value.dump(), ordered_json({{"folder", active}}).dump());
  EXPECT_EQ(h.launcher->opened.size(), 1u);
}

TEST(Paths, ParentFileUriAndQuotedForms) {
  using quarrow::commands::debug_quoted;
  using quarrow::commands::parent_path;
  struct P {
    std::string in;
    std::optional<std::string> parent;
  };
  for (const auto& c : std::vector<P>{{"/a/b", "/a"},
                                      {"/a/b/", "/a"},
                                      {"/a", "/"},
                                      {"/", std::nullopt},
                                      {"", std::nullopt},
                                      {"name", std::nullopt},
                                      {"rel/name", "rel"},
                                      {"//x//y//", "//x"}}) {
    EXPECT_EQ(parent_path(c.in), c.parent) << c.in;
  }
  EXPECT_EQ(file_uri("/tmp/a b/ü?#"), "file:///tmp/a%20b/%C3%BC%3F%23");
  EXPECT_EQ(file_uri("/tmp/\xff"), "file:///tmp/%FF");
  EXPECT_EQ(file_uri(std::string("/tmp/\0x", 7)), std::nullopt);
  EXPECT_EQ(debug_quoted("/l/\"q\"\\\n\xff\x01ü"), R"("/l/\"q\"\\\n\xFF\u{1}ü")");
}

TEST(Paths, LogFolderFollowsXdgDataHome) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";

  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "/data/x/", 1);
  EXPECT_EQ(quarrow::commands::default_log_dir(), "/data/x/com.quarrow.app/logs");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(quarrow::commands::default_log_dir(),
            "/home/someone/.local/share/com.quarrow.app/logs");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(quarrow::commands::default_log_dir(),
            "/home/someone/.local/share/com.quarrow.app/logs");

  old_xdg ? ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace

namespace {

TEST(SystemLauncher, StartsDirectlyAndReportsAMissingProgram) {
  auto launcher = quarrow::commands::system_launcher();
  EXPECT_TRUE(launcher->spawn({"true", "--", "; rm -rf /"}));
  auto missing = launcher->spawn({"quarrow-no-such-program-anywhere"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
