// What the command layer needs from the application that hosts it. The
// desktop shell and the headless host each implement this, so the commands
// never depend on GTK.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quarrow::commands {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every page. `payload` null means "no payload".
  // May be called from any thread; failures are the host's to swallow.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;

  // Asks for an orderly exit with `code`. May be called from any thread.
  virtual void request_exit(int code) = 0;

  // The user's Documents folder, or nothing with the reason in `error`.
  virtual std::optional<std::string> documents_dir(std::string& error) = 0;

  // The application's log folder (nothing when the home folder is unknown).
  virtual std::optional<std::string> log_dir() = 0;

  // The folder that holds the running executable (rules.json lives there).
  virtual std::optional<std::string> executable_dir() = 0;
};

}  // namespace quarrow::commands
