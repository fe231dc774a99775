// quarrow-host: the command table without a window, over standard input and
// output, one JSON object per line.
//
//   in:  {"id": <number>, "cmd": "<command>", "args": {...}}   (args optional)
//   out: {"id": <id>, "ok": true, "result": <value>}
//        {"id": <id>, "ok": false, "error": "<text>"}
//        {"event": "<name>", "payload": <value>}
//
// Threads: the reading thread runs Sync commands in arrival order; each
// Async command (list_drives) runs on its own thread and may answer later;
// pumps emit events from theirs. At the end of input the host waits for all
// of them, so every scan's final event is out before it exits 0.
#include <csignal>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#include "commands/dispatcher.h"
#include "commands/launch_args.h"
#include "commands/paths.h"
#include "commands/scan_control.h"
#include "host/host_app.h"
#include "host/output.h"
#include "ozkit/logging.h"
#include "ozkit/thread.h"

using quarrow::commands::Activity;
using quarrow::commands::CallContext;
using quarrow::commands::CommandKind;
using quarrow::commands::Dispatcher;
using quarrow::commands::States;
using ojson = nlohmann::ordered_json;

namespace {

void reply_line(quarrow::host::Output& out, const nlohmann::json& id, bool ok, const ojson& value) {
  ojson line;
  line["id"] = id;
  line["ok"] = ok;
  line[ok ? "result" : "error"] = value;
  out.json(line);
}

using ozkit::spawn_detached;

bool blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must not kill us in the middle of a scan; its
  // writes just fail.
  std::signal(SIGPIPE, SIG_IGN);

  auto launch = quarrow::commands::parse_launch_args(argc, argv);
  if (auto dir = quarrow::commands::default_log_dir()) {
    ozkit::logging::init(*dir, "brelt=info,frontend=info,brelt::scan=info", "quarrow");
  }

  auto out = std::make_shared<quarrow::host::Output>();
  auto app = std::make_shared<quarrow::host::HostApp>(out);
  auto states = std::make_shared<States>();
  states->smoke.on->store(launch.smoke.has_value());
  states->exit_after_scan.on = launch.exit_after_scan;
  const Dispatcher dispatcher(app, states);
  Activity work;  // the bridge and async calls still running

  // As the page-load bridge does: one scan of the command-line path, on its
  // own thread, its error (a missing path) dropped.
  if (auto path = launch.bridge_path()) {
    work.enter();
    spawn_detached([app, states, &work, p = *path] {
      quarrow::commands::start_scan(app, states, p);
      work.leave();
    });
  }

  const CallContext ctx;
  std::string text;
  while (std::getline(std::cin, text)) {
    if (blank(text)) continue;
    nlohmann::json req;
    try {
      req = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      reply_line(*out, nullptr, false, std::string("invalid JSON: ") + e.what());
      continue;
    }
    if (!req.is_object()) {
      reply_line(*out, nullptr, false, "a request must be a JSON object");
      continue;
    }
    auto id_it = req.find("id");
    if (id_it == req.end() || !id_it->is_number()) {
      reply_line(*out, nullptr, false, "a request needs a numeric `id`");
      continue;
    }
    const nlohmann::json id = *id_it;
    auto cmd_it = req.find("cmd");
    if (cmd_it == req.end() || !cmd_it->is_string()) {
      reply_line(*out, id, false, "a request needs a string `cmd`");
      continue;
    }
    const std::string cmd = *cmd_it;
    auto args_it = req.find("args");
    const nlohmann::json args = args_it == req.end() ? nlohmann::json() : *args_it;

    if (cmd == "resize_tray_menu" || cmd == "tray_menu_action") {
      reply_line(*out, id, false,
                 "command `" + cmd + "` needs the tray-menu window; quarrow-host has no window");
      continue;
    }

    auto reply = [out, id](bool ok, const ojson& value) { reply_line(*out, id, ok, value); };
    if (dispatcher.has(cmd) && dispatcher.kind(cmd) == CommandKind::Async) {
      work.enter();
      spawn_detached([&dispatcher, &work, &ctx, cmd, args, reply] {
        dispatcher.dispatch(cmd, args, ctx, reply);
        work.leave();
      });
    } else {
      dispatcher.dispatch(cmd, args, ctx, reply);
    }
  }

  // The bridge may still be starting a scan, and that scan adds a pump.
  work.wait_idle();
  states->pumps.wait_idle();
  out->exit_after_flush(0);
}
