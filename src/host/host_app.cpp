#include "host/host_app.h"

#include "commands/paths.h"

namespace quarrow::host {

void HostApp::emit(const std::string& event, const nlohmann::json& payload) {
  nlohmann::ordered_json line;
  line["event"] = event;
  line["payload"] = payload;
  out_->json(line);
}

// There is no event loop to wind down: everything a reader can see has been
// written and flushed line by line, so the exit can happen right here.
void HostApp::request_exit(int code) {
  out_->exit_after_flush(code);
}

void HostApp::exit_now(int code) {
  out_->exit_after_flush(code);
}

Result<std::string> HostApp::documents_dir() {
  return commands::default_documents_dir();
}

std::optional<std::string> HostApp::log_dir() {
  return commands::default_log_dir();
}

std::optional<std::string> HostApp::executable_dir() {
  return commands::running_executable_dir();
}

void HostApp::print_line(const std::string& line) {
  out_->line(line);
}

}  // namespace quarrow::host
