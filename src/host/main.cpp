// quarrow-host: the command table without a window, over standard input and
// output, one JSON object per line.
//
//   in:  {"id": <number>, "cmd": "<command>", "args": {...}}   (args optional)
//   out: {"id": <id>, "ok": true, "result": <value>}
//        {"id": <id>, "ok": false, "error": "<text>"}
//        {"event": "<name>", "payload": <value>}
//
// A line longer than 16 MiB, or nested more than 512 deep, or that is not a
// JSON object with a numeric id and a string cmd, is answered with an error
// (id null when it cannot be read) and the host goes on with the next line.
//
// Threads: the reading thread hands each request to the dispatcher, which
// runs it on the command lane in arrival order (Async ones, list_drives, on
// their own threads, answering when done); the host's own refusals go
// through the lane too, so every reply keeps the order of its request. Pumps
// emit events from their threads. At the end of input the host lets the
// lane and the Async calls finish, cancels a scan left paused (nobody can
// resume it any more), then waits for every scan's final event and exits 0.
#include <csignal>
#include <string>

#include <unistd.h>

#include "base/logging.h"
#include "base/thread.h"
#include "commands/dispatcher.h"
#include "commands/launch_args.h"
#include "commands/paths.h"
#include "commands/scan_control.h"
#include "commands/wire.h"
#include "host/host_app.h"
#include "host/line_reader.h"
#include "host/output.h"
#include "host/request.h"

using quarrow::commands::Activity;
using quarrow::commands::CallContext;
using quarrow::commands::Dispatcher;
using quarrow::commands::States;
using quarrow::host::LineReader;
using ojson = nlohmann::ordered_json;

namespace {

void reply_line(quarrow::host::Output& out, const nlohmann::json& id,
                const quarrow::Result<ojson>& reply) {
  ojson line;
  line["id"] = id;
  line["ok"] = reply.ok();
  if (reply)
    line["result"] = reply.value();
  else
    line["error"] = reply.error();
  out.json(line);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must not kill us in the middle of a scan; its
  // writes just fail.
  std::signal(SIGPIPE, SIG_IGN);

  auto launch = quarrow::commands::parse_launch_args(argc, argv);
  if (auto dir = quarrow::commands::default_log_dir()) {
    quarrow::base::logging::init(*dir, "brelt=info,frontend=info,brelt::scan=info", "quarrow");
  }

  auto out = std::make_shared<quarrow::host::Output>();
  auto app = std::make_shared<quarrow::host::HostApp>(out);
  auto states = std::make_shared<States>();
  states->smoke.on->store(launch.smoke.has_value());
  states->exit_after_scan.on = launch.exit_after_scan;
  const Dispatcher dispatcher(app, states);
  Activity bridge;  // the command-line scan still being started

  // As the page-load bridge does: one scan of the command-line path, on its
  // own thread, its error (a missing path) dropped.
  if (auto path = launch.bridge_path()) {
    bridge.enter();
    quarrow::base::spawn_detached([app, states, &bridge, p = *path] {
      (void)quarrow::commands::start_scan(app, states, p);
      bridge.leave();
    });
  }

  // Refusals wait their turn behind the requests before them.
  auto refuse = [&](const nlohmann::json& id, std::string error) {
    dispatcher.lane().post(
        [out, id, error = std::move(error)] { reply_line(*out, id, quarrow::fail(error)); });
  };

  const CallContext ctx;
  LineReader reader(STDIN_FILENO, quarrow::host::MAX_LINE_BYTES);
  std::string text;
  for (;;) {
    const auto status = reader.next(text);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::TooLong) {
      refuse(nullptr, "a request line must not be longer than 16 MiB (16777216 bytes)");
      continue;
    }
    auto read = quarrow::host::read_request(text);
    if (read.blank) continue;
    if (read.refusal) {
      refuse(std::move(read.refusal->id), std::move(read.refusal->error));
      continue;
    }
    quarrow::host::Request& req = *read.request;
    dispatcher.submit(
        req.cmd, std::move(req.args), ctx,
        [out, id = req.id](const quarrow::Result<ojson>& reply) { reply_line(*out, id, reply); });
  }

  // The bridge may still be starting a scan, and that scan adds a pump.
  bridge.wait_idle();
  dispatcher.wait_idle();
  quarrow::commands::cancel_if_paused(*states);
  states->pumps.wait_idle();
  out->exit_after_flush(0);
}
