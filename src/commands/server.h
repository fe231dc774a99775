// The serving core of both hosts, the desktop application (app/run.cpp) and
// quarrow-host (host/main.cpp): everything between "a call arrived" and the
// command table, so that the two serve alike.
//
// - Logging: the product's log folder (AppHandle::log_dir) and filter.
// - Who may call what: a page may call the commands its window is granted
//   (config/app.json); quarrow-host, which has no window, every command but
//   the tray-menu window's. A refused call is answered from the command
//   lane, so its reply keeps its place among the others.
// - Where an accepted call runs: by its kind (commands/dispatcher.h).
// - The autoscan bridge: the path of the command line (--smoke wins over
//   --autoscan) is scanned once, on a thread of its own.
//
// Threading: build it, add the host's own commands to table() and grant()
// the windows' commands before serving; from then on the table and grants
// do not change, and submit(), refuse() and start_bridge() may be called
// from any thread (the hosts call them from their event loop or reading
// thread). drain() is for a host whose input has ended, never from a task
// of the lane.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/reply.h"
#include "commands/app.h"
#include "commands/dispatcher.h"
#include "commands/grants.h"
#include "commands/launch_args.h"
#include "commands/states.h"

namespace quarrow::commands {

// Which log lines reach the daily file: the program's own targets and the
// pages' debug_log, at INFO and above.
inline constexpr const char* LOG_DIRECTIVE = "brelt=info,frontend=info,brelt::scan=info";

// The tray-menu window's commands, which only the desktop application serves
// (app/tray_commands.h): quarrow-host refuses them by name.
inline constexpr std::array<std::string_view, 2> TRAY_MENU_COMMANDS = {"resize_tray_menu",
                                                                       "tray_menu_action"};
// The main page's file dialogs, which only the desktop application serves
// (app/file_dialogs.h): quarrow-host has no window to show them on.
inline constexpr std::array<std::string_view, 2> FILE_DIALOG_COMMANDS = {"open_scan_dialog",
                                                                         "save_scan_dialog"};

class Server {
 public:
  // The states start as the command line says (self-check mode,
  // --exit-after-scan).
  Server(std::shared_ptr<AppHandle> app, const LaunchArgs& launch, Platform platform = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the daily log file in the application's log folder; without a
  // home folder nothing is logged to a file.
  void start_logging() const;

  // The table, for the host's own commands (before serving).
  Dispatcher& table() { return dispatcher_; }
  const std::shared_ptr<States>& states() const { return states_; }

  // What each window's page may call (before serving).
  void grant(CommandGrants grants) { grants_ = std::move(grants); }

  // Serves one call: refused as the top of this file says, else run where
  // its kind says. `ctx.window` is empty for quarrow-host.
  void submit(const std::string& name, nlohmann::json args, const CallContext& ctx,
              Reply reply) const;

  // Answers `reply` with `error` in its turn behind the calls before it (a
  // host's own refusal, such as a protocol line that is not a request).
  void refuse(Reply reply, std::string error) const;

  // Starts the scan of the command line's path, the first time only; later
  // calls, and a command line without a path, do nothing. Its error (a
  // missing path) is dropped: the page finds out for itself.
  void start_bridge();

  // What a second launch handed over (a file manager's "Open With",
  // xdg-open in a terminal, `quarrow -f -` while the program runs): offered
  // to the pages as "scan_handed_over" {id, path, open_scan}, and scanned
  // (or, a saved scan, opened) when the page takes it by that id (the
  // command of the same name). The page asks first when a scan is on
  // screen, so a hand-over never replaces one unasked.
  void scan_handed_over(LaunchTarget target);

  // For a host whose input has ended: waits for the bridge and for every
  // call submitted so far, cancels a scan left paused (nobody can resume it
  // any more), then waits for every scan's final event.
  void drain();

 private:
  std::optional<std::string> refusal(const std::string& name, const CallContext& ctx) const;

  std::shared_ptr<AppHandle> app_;
  std::shared_ptr<States> states_;
  Dispatcher dispatcher_;
  CommandGrants grants_;
  std::optional<std::string> bridge_path_;
  bool bridge_open_ = false;  // the launch's path is a saved scan: opened, not scanned
  std::atomic<bool> bridge_started_{false};
  std::shared_ptr<Activity> bridge_ = std::make_shared<Activity>();
};

}  // namespace quarrow::commands
