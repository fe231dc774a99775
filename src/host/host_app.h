// The headless host's side of the command layer: events become protocol
// lines, an exit request ends the process once its output is out.
#pragma once

#include <memory>

#include "commands/app.h"
#include "host/output.h"

namespace quarrow::host {

class HostApp final : public commands::AppHandle {
 public:
  explicit HostApp(std::shared_ptr<Output> out) : out_(std::move(out)) {}

  void emit(const std::string& event, const nlohmann::json& payload) override;
  void request_exit(int code) override;
  Result<std::string> documents_dir() override;
  std::optional<std::string> log_dir() override;
  std::optional<std::string> executable_dir() override;
  void print_line(const std::string& line) override;
  [[noreturn]] void exit_now(int code) override;

 private:
  std::shared_ptr<Output> out_;
};

}  // namespace quarrow::host
