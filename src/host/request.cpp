/*
 * Turns one line of text into a ReadLine through checks in a fixed order: blank, nesting, JSON
 * syntax, object, id, cmd. The first check that fails decides the refusal, so each later step can
 * rely on what the earlier ones established.
 */
#include "host/request.h"

#include "commands/wire.h"

namespace quarrow::host {

namespace {

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

ReadLine refuse(nlohmann::json id, std::string error) {
  ReadLine r;
  r.refusal = Refusal{std::move(id), std::move(error)};
  return r;
}

}  // namespace

ReadLine read_request(std::string_view line) {
  if (blank(line)) {
    ReadLine r;
    r.blank = true;
    return r;
  }
  // Before parsing: a deep value would overflow the stack of whatever
  // copies or prints it next.
  if (commands::json_nesting_exceeds(line)) return refuse(nullptr, commands::TOO_DEEP_ERROR);
  nlohmann::json req;
  try {
    req = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& e) {
    // Syntax errors, and numbers the parser cannot hold (1e400).
    return refuse(nullptr, std::string("invalid JSON: ") + e.what());
  }
  if (!req.is_object()) return refuse(nullptr, "a request must be a JSON object");
  auto id_it = req.find("id");
  if (id_it == req.end() || !id_it->is_number()) {
    return refuse(nullptr, "a request needs a numeric `id`");
  }
  // Taken before cmd is checked, so that a request with a bad cmd is refused under its own id and
  // the sender can match the answer. The refusals above this point carry null instead.
  nlohmann::json id = *id_it;
  auto cmd_it = req.find("cmd");
  if (cmd_it == req.end() || !cmd_it->is_string()) {
    return refuse(std::move(id), "a request needs a string `cmd`");
  }
  std::string cmd = *cmd_it;
  auto args_it = req.find("args");
  ReadLine r;
  r.request = Request{std::move(id), std::move(cmd),
                      args_it == req.end() ? nlohmann::json() : std::move(*args_it)};
  return r;
}

}  // namespace quarrow::host
