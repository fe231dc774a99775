// One protocol line read into a request, or the refusal that answers it.
// Pure, so the host's main loop and the fuzz target share exactly the rules
// a line from outside is held to. Which commands the host then serves is the
// serving core's to decide (commands/server.h), as for the desktop's pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarrow::host {

struct Request {
  nlohmann::json id;  // a number
  std::string cmd;
  nlohmann::json args;  // null when the line has none
};

struct Refusal {
  nlohmann::json id;  // null when the line did not yield a numeric id
  std::string error;
};

struct ReadLine {
  std::optional<Request> request;
  std::optional<Refusal> refusal;  // set when request is not
  bool blank = false;              // neither: nothing to answer
};

// Reads one line (without its line feed). Nothing here recurses on the
// line's nesting: a line nested deeper than the protocol allows is refused
// before it is parsed.
ReadLine read_request(std::string_view line);

}  // namespace quarrow::host
