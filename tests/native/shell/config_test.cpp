// The compiled-in configuration and the page-side permission set.
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "commands/server.h"
#include "shell/config.h"
#include "shell/embedded.h"
#include "shell/permissions.h"

using namespace quarrow::shell;
using quarrow::commands::command_allowed;
using quarrow::commands::CommandGrants;

TEST(Config, IdentityAndMainWindow) {
  // value() is called without a check in these tests: if the built-in text does not parse, each
  // test that loads it fails at this step.
  AppConfig c = load_builtin_config().value();
  EXPECT_EQ(c.identity.product_name, "Quarrow");
  EXPECT_EQ(c.identity.main_binary_name, "quarrow");
  EXPECT_EQ(c.identity.version, "0.9.11");
  EXPECT_EQ(c.identity.identifier, "com.quarrow.app");
  EXPECT_EQ(c.origin, "quarrow://localhost/");
  // This has to be an ASSERT because windows[0] is read next. Only the main window is configured
  // here; the tray menu has permissions under the label "tray-menu" but no entry in this list.
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowSpec& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quarrow");
  EXPECT_EQ(w.width, 1100);
  EXPECT_EQ(w.height, 750);
  EXPECT_EQ(w.min_width, 720);
  EXPECT_EQ(w.min_height, 500);
  // The flags are joined, so a failure tells that one of them is off but not which.
  EXPECT_TRUE(w.center && w.resizable && w.visible && w.decorations && w.overlay_title_bar);
  EXPECT_FALSE(w.transparent || w.always_on_top);
  EXPECT_TRUE(w.file_drop);
  EXPECT_EQ(c.update_endpoint, "https://updates.quarrow.app/updates/quarrow/latest.json");
}

TEST(Config, FileDropIsOnlyWhereAWindowAsksForIt) {
  // Starting from the embedded text keeps every other required key valid, so the results below
  // depend on file_drop alone.
  auto text = nlohmann::json::parse(quarrow::shell::embedded::config_json());
  // This is a reference into text, not a copy: each edit through it shows up in the next
  // text.dump().
  auto& main = text["windows"][0];
  for (auto [setting, want] :
       {std::pair{nlohmann::json(false), false}, std::pair{nlohmann::json(true), true}}) {
    main["file_drop"] = setting;
    EXPECT_EQ(parse_config(text.dump(), "", "").value().windows[0].file_drop, want) << setting;
  }
  // An absent key is no error and means false, so a window takes drops only when its entry says
  // so.
  main.erase("file_drop");
  EXPECT_FALSE(parse_config(text.dump(), "", "").value().windows[0].file_drop);
  // A present key of the wrong type must fail the whole parse. Falling back to false here would
  // hide a typing mistake in the configuration.
  main["file_drop"] = "yes";
  EXPECT_FALSE(parse_config(text.dump(), "", "")) << "an ill-typed setting was accepted";
}

TEST(Config, BrokenTextNamesTheProblem) {
  EXPECT_FALSE(parse_config("{", "", ""));
  // This text is valid JSON, unlike the one above, so it gets past the syntax and fails on its
  // keys. product_name is there and main_binary_name is not, and the message has to name the
  // absent key.
  auto missing = parse_config(R"({"identity": {"product_name": "Q"}})", "", "");
  ASSERT_FALSE(missing) << "a missing key was accepted";
  EXPECT_NE(missing.error().find("main_binary_name"), std::string::npos) << missing.error();
}

TEST(Permissions, EachWindowGetsExactlyItsServices) {
  const PermissionSet p = load_builtin_config().value().permissions;
  // A grant is the combination of window, service and operation: "hide" is allowed to tray-menu
  // and refused to main, while "close" is the other way round. The cases "kill", "fs" and "other"
  // show that an operation, service or window without a grant is refused.
  struct Case {
    const char* window;
    const char* service;
    const char* op;
    bool allowed;
  } cases[] = {
      {"main", "window", "close", true},
      {"main", "window", "minimize", true},
      {"main", "window", "toggleMaximize", true},
      {"main", "window", "startDragging", true},
      {"main", "window", "isMaximized", true},
      {"main", "window", "show", false},
      {"main", "window", "setFocus", false},
      {"main", "window", "hide", false},
      {"tray-menu", "window", "hide", true},  // the menu closes itself
      {"tray-menu", "window", "show", false},
      {"tray-menu", "window", "close", false},
      {"tray-menu", "window", "minimize", false},
      {"tray-menu", "app", "getVersion", true},
      {"tray-menu", "opener", "openUrl", false},
      {"tray-menu", "opener", "revealItemInDir", false},
      {"tray-menu", "updater", "check", false},
      {"tray-menu", "process", "exit", false},
      {"tray-menu", "process", "relaunch", false},
      {"main", "app", "getVersion", true},
      {"main", "opener", "openUrl", true},
      {"main", "opener", "revealItemInDir", true},
      {"main", "updater", "check", true},
      {"main", "updater", "downloadAndInstall", true},
      {"main", "process", "exit", true},
      {"main", "process", "relaunch", true},
      {"main", "process", "kill", false},
      {"main", "fs", "readFile", false},
      {"other", "app", "getVersion", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(service_allowed(p, c.window, c.service, c.op), c.allowed)
        << c.window << " " << c.service << "." << c.op;
}

// Each page may call the commands it uses and no others: the tray menu cannot
// scan, export or start programs, the main page cannot move the menu window.
TEST(Permissions, EachWindowGetsExactlyItsCommands) {
  const CommandGrants g = load_builtin_config().value().commands;
  // These two sets are the expected grants, kept by hand apart from the configuration. A newly
  // granted command has to be added to its set as well, since only names listed in this test are
  // checked.
  const std::set<std::string> main = {
      "start_scan",         "cancel_scan",      "set_paused",       "scan_heartbeat",
      "scan_snapshot",      "is_smoke_mode",    "smoke_done",       "debug_log",
      "list_children",      "list_drives",      "open_explorer",    "open_log_dir",
      "export_scan_report", "load_user_rules",  "trash_entry",      "restore_entry",
      "trash_preview",      "list_unreadable",  "report_rows",      "list_subtree",
      "find_entries",       "cancel_find",      "home_folder",      "scan_handed_over",
      "show_notification",  "open_scan",        "save_scan",        "scan_origin",
      "open_scan_dialog",   "save_scan_dialog", "pending_hand_over"};
  const std::set<std::string> tray = {"tray_menu_action", "resize_tray_menu", "debug_log"};
  // The union is asked of both windows, so each name is also tested where it is not granted:
  // start_scan must pass for main and fail for tray-menu, while debug_log, which is in both sets,
  // must pass for both.
  std::set<std::string> every = main;
  every.insert(tray.begin(), tray.end());
  // These names are in neither set, so they must be refused to every window, the empty name
  // included.
  every.insert({"is_scanning", "no_such_command", ""});
  for (const auto& name : every) {
    EXPECT_EQ(command_allowed(g, "main", name), main.count(name) == 1) << "main " << name;
    EXPECT_EQ(command_allowed(g, "tray-menu", name), tray.count(name) == 1) << "tray-menu " << name;
    EXPECT_FALSE(command_allowed(g, "other", name)) << "other " << name;
    // A call without a window label gets nothing, not even debug_log, which both pages may use.
    EXPECT_FALSE(command_allowed(g, "", name)) << "no window " << name;
  }
}

// A granted name that no table serves would only show as a page whose calls
// all fail.
TEST(Permissions, EveryGrantedCommandIsServed) {
  // The dispatcher needs an application handle to be built, but this test only looks names up and
  // runs no command. The handle therefore does nothing, and its folder queries answer with an
  // error or no value.
  struct NoApp : quarrow::commands::AppHandle {
    void emit(const std::string&, const nlohmann::json&) override {}
    void request_exit(int) override {}
    quarrow::Result<std::string> documents_dir() override { return quarrow::fail("none"); }
    std::optional<std::string> log_dir() override { return std::nullopt; }
    std::optional<std::string> executable_dir() override { return std::nullopt; }
  };
  quarrow::commands::Dispatcher table(std::make_shared<NoApp>(),
                                      std::make_shared<quarrow::commands::States>());
  // The ones only the desktop application serves (app/tray_commands,
  // app/file_dialogs).
  std::set<std::string> shell_own(quarrow::commands::TRAY_MENU_COMMANDS.begin(),
                                  quarrow::commands::TRAY_MENU_COMMANDS.end());
  // TRAY_MENU_COMMANDS and FILE_DIALOG_COMMANDS are merged into one set because a granted name may
  // be served from either of them or from the dispatcher's own table; a name found in none of the
  // three fails.
  shell_own.insert(quarrow::commands::FILE_DIALOG_COMMANDS.begin(),
                   quarrow::commands::FILE_DIALOG_COMMANDS.end());
  for (const auto& [window, names] : load_builtin_config().value().commands)
    for (const auto& name : names)
      EXPECT_TRUE(table.has(name) || shell_own.count(name)) << window << " " << name;
}

TEST(Permissions, OpenerScope) {
  const auto schemes = load_builtin_config().value().opener_url_schemes;
  // The scheme is matched without regard to case, so "HTTPS:" passes, but being listed is not
  // enough: https needs "//" and a host, mailto needs something after the colon, and a space or
  // line break refuses the whole URL. The application's own quarrow: scheme is refused too.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://quarrow.app/help", true},
      {"http://example.com", true},
      {"HTTPS://example.com", true},
      {"mailto:support@quarrow.app", true},
      {"tel:+4930123", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"quarrow://localhost/index.html", false},
      {"https:///nohost", false},
      {"https:example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"mailto:", false},
      {"", false},
      {":x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(schemes, c.url), c.allowed) << c.url;
}
