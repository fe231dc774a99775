// quarrow-host: the command table without a window, over standard input and
// output, one JSON object per line.
//
//   in:  {"id": <number>, "cmd": "<command>", "args": {...}}   (args optional)
//   out: {"id": <id>, "ok": true, "result": <value>}
//        {"id": <id>, "ok": false, "error": "<text>", "code": "<code>"}
//        {"event": "<name>", "payload": <value>}
//
// A line longer than 16 MiB, or nested more than 512 deep, or that is not a
// JSON object with a numeric id and a string cmd, is answered with an error
// (id null when it cannot be read) and the host goes on with the next line.
//
// Threads: the reading thread hands each request to the serving core
// (commands/server.h), which runs it on the command lane in arrival order
// (Async ones, list_drives, on their own threads, answering when done); the
// host's own refusals go through the lane too, so every reply keeps the
// order of its request. Pumps emit events from their threads. At the end of
// input the host drains the core (the bridge, the lane and the Async calls,
// a scan left paused cancelled, every scan's final event) and exits 0.
#include <csignal>
#include <string>

#include <unistd.h>

#include "commands/launch_args.h"
#include "commands/server.h"
#include "host/host_app.h"
#include "host/line_reader.h"
#include "host/output.h"
#include "host/request.h"

namespace quarrow::host {
namespace {

using ojson = nlohmann::ordered_json;

Reply reply_line(std::shared_ptr<Output> out, nlohmann::json id) {
  return [out = std::move(out), id = std::move(id)](const Result<ojson>& reply) {
    if (reply) {
      // A result can be megabytes (list_subtree): it is written where it
      // lies, not copied into an envelope first.
      std::string head = "{\"id\":";
      head += id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      head += ",\"ok\":true,\"result\":";
      if (is_json_text(reply.value())) {
        const auto& bytes = reply.value().get_binary();
        out->line(head, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  "}");
      } else {
        out->line(head, reply.value().dump(-1, ' ', false, ojson::error_handler_t::replace), "}");
      }
      return;
    }
    ojson line;
    line["id"] = id;
    line["ok"] = false;
    line["error"] = reply.error();
    line["code"] = std::string(error_code_name(reply.error_code()));
    out->json(line);
  };
}

[[noreturn]] void serve(int argc, char** argv) {
  // A reader that goes away must not kill us in the middle of a scan; its
  // writes just fail.
  std::signal(SIGPIPE, SIG_IGN);

  auto out = std::make_shared<Output>();
  commands::Server server(std::make_shared<HostApp>(out), commands::parse_launch_args(argc, argv));
  server.start_logging();
  // As the desktop's first page load does: the command line's scan.
  server.start_bridge();

  const commands::CallContext no_window;
  LineReader reader(STDIN_FILENO, MAX_LINE_BYTES);
  std::string text;
  for (;;) {
    const auto status = reader.next(text);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::TooLong) {
      server.refuse(reply_line(out, nullptr),
                    "a request line must not be longer than 16 MiB (16777216 bytes)");
      continue;
    }
    auto read = read_request(text);
    if (read.blank) continue;
    if (read.refusal) {
      server.refuse(reply_line(out, std::move(read.refusal->id)), std::move(read.refusal->error));
      continue;
    }
    Request& req = *read.request;
    server.submit(req.cmd, std::move(req.args), no_window, reply_line(out, std::move(req.id)));
  }

  server.drain();
  out->exit_after_flush(0);
}

}  // namespace
}  // namespace quarrow::host

int main(int argc, char** argv) {
  quarrow::host::serve(argc, argv);
}
