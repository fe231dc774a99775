#include "commands/server.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/logging.h"
#include "base/thread.h"
#include "commands/saved_scan.h"
#include "commands/scan_control.h"
#include "commands/spool.h"
#include "scanner/text.h"

namespace quarrow::commands {

namespace {

std::shared_ptr<States> states_for(const LaunchArgs& launch) {
  auto states = std::make_shared<States>();
  states->smoke.on->store(launch.smoke.has_value());
  states->exit_after_scan.on = launch.exit_after_scan;
  states->history.recorder = std::make_shared<history::Recorder>(history::default_path());
  return states;
}

bool is_tray_menu_command(const std::string& name) {
  return std::find(TRAY_MENU_COMMANDS.begin(), TRAY_MENU_COMMANDS.end(), name) !=
         TRAY_MENU_COMMANDS.end();
}

}  // namespace

Server::Server(std::shared_ptr<AppHandle> app, const LaunchArgs& launch, Platform platform)
    : app_(app),
      states_(states_for(launch)),
      dispatcher_(std::move(app), states_, std::move(platform)),
      // The self-check scans exactly what it was given; a path from a
      // launcher may be a saved scan, opened as it is, or any other file,
      // which stands for its folder.
      bridge_path_(launch.smoke ? launch.smoke : std::nullopt) {
  // A damaged history file was moved aside and a new one started: the
  // desktop tells the user (their earlier scans are gone from the list).
  states_->history.recorder->on_reset([app = app_](const std::string& moved_to) {
    try {
      app->emit("history_reset", nlohmann::json{{"moved_to", scanner::lossy_utf8(moved_to)}});
    } catch (...) {
      // Nobody to tell is no reason to stop keeping history.
    }
  });
  // The pages' list of earlier scans follows each new one.
  states_->history.recorder->on_written([app = app_](const history::EntryInfo& e) {
    try {
      app->emit("history_written",
                nlohmann::json{{"id", e.id}, {"root", scanner::lossy_utf8(e.root)}});
    } catch (...) {
      // As above.
    }
  });
  if (!launch.smoke && launch.autoscan) {
    auto target =
        launch.open_scan ? LaunchTarget{*launch.autoscan, true} : launch_target(*launch.autoscan);
    bridge_path_ = std::move(target.path);
    bridge_open_ = target.open_scan;
  }
}

void Server::start_logging() const {
  if (auto dir = app_->log_dir()) base::logging::init(*dir, LOG_DIRECTIVE, "quarrow");
}

std::optional<std::string> Server::refusal(const std::string& name, const CallContext& ctx) const {
  if (ctx.window.empty()) {
    if (!is_tray_menu_command(name)) return std::nullopt;
    return "command `" + name + "` needs the tray-menu window; quarrow-host has no window";
  }
  if (command_allowed(grants_, ctx.window, name)) return std::nullopt;
  // The shell's target: this line is how a refused page call always read.
  QLOG_WARN("brelt::shell", "refused command `{}` for window `{}`: not in its permission set", name,
            ctx.window);
  return "command `" + name + "` not allowed for window `" + ctx.window + "`";
}

void Server::submit(const std::string& name, nlohmann::json args, const CallContext& ctx,
                    Reply reply) const {
  if (auto why = refusal(name, ctx)) return refuse(std::move(reply), std::move(*why));
  dispatcher_.submit(name, std::move(args), ctx, std::move(reply));
}

void Server::refuse(Reply reply, std::string error) const {
  dispatcher_.lane().post(
      [reply = std::move(reply), error = std::move(error)] { reply(fail(error)); });
}

void Server::start_bridge() {
  if (!bridge_path_ || bridge_started_.exchange(true)) return;
  bridge_->enter();
  base::spawn_detached(
      [app = app_, states = states_, bridge = bridge_, path = *bridge_path_, open = bridge_open_] {
        if (open) {
          (void)open_scan(app, states, path);
          discard_if_spooled(path);
        } else {
          StartOptions options;
          options.history = states->history.by_default.load();
          (void)start_scan(app, states, path, options);
        }
        bridge->leave();
      });
}

void Server::scan_handed_over(LaunchTarget target) {
  nlohmann::json offer = nlohmann::json::object();
  std::optional<std::string> unread;
  {
    std::lock_guard lk(states_->hand_over.mu);
    offer["id"] = ++states_->hand_over.id;
    offer["path"] = scanner::lossy_utf8(target.path);  // for the page to show; the bytes stay here
    offer["open_scan"] = target.open_scan;
    unread.swap(states_->hand_over.path);
    states_->hand_over.path = std::move(target.path);
    states_->hand_over.open_scan = target.open_scan;
  }
  // An offer nobody took is replaced: a spooled pipe it named is read by nobody.
  if (unread) discard_if_spooled(*unread);
  QLOG_INFO("brelt", "{} handed over by another launch, offered to the page: {}",
            target.open_scan ? "saved scan" : "folder", offer["path"].get<std::string>());
  app_->emit("scan_handed_over", offer);
}

void Server::drain() {
  // The bridge may still be starting a scan, and that scan adds a pump.
  bridge_->wait_idle();
  dispatcher_.wait_idle();
  cancel_if_paused(*states_);
  states_->pumps.wait_idle();
  // The last scan's entry is written before the host may end.
  states_->history.recorder->wait_idle();
}

}  // namespace quarrow::commands
