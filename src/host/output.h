// quarrow-host's standard output: one JSON object per line, each line
// written whole and flushed under one mutex, because replies, pump events
// and the self-check line come from different threads.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarrow::host {

class Output {
 public:
  void line(const std::string& text);
  // One line from three pieces, so a large body is not copied to join them.
  void line(std::string_view head, std::string_view body, std::string_view tail);
  // Dumps with invalid UTF-8 replaced: names are converted lossily by the
  // scanner already, this is only the last guard for valid JSON lines.
  template <class Json>
  void json(const Json& value) {
    line(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // Ends the process once everything written so far is out.
  [[noreturn]] void exit_after_flush(int code);

 private:
  std::mutex mu_;
};

}  // namespace quarrow::host
