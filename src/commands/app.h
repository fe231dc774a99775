// What the command layer needs from the application that hosts it. The
// desktop shell and the headless host each implement this, so the commands
// never depend on GTK.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/logging.h"
#include "base/result.h"

namespace quarrow::commands {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every page. `payload` null means "no payload".
  // May be called from any thread; failures are the host's to swallow.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;

  // Asks for an orderly exit with `code`. May be called from any thread.
  virtual void request_exit(int code) = 0;

  // The user's Documents folder, or why there is none.
  virtual Result<std::string> documents_dir() = 0;

  // The application's log folder (nothing when the home folder is unknown).
  virtual std::optional<std::string> log_dir() = 0;

  // The folder that holds the running executable (rules.json lives there).
  virtual std::optional<std::string> executable_dir() = 0;

  // Writes one line (a line feed is added) to standard output and flushes
  // it. The headless host overrides this so the line cannot land in the
  // middle of one of its protocol lines.
  virtual void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // Ends the process at once, without unwinding (base::logging::
  // exit_process). Used by smoke_done, which never answers its caller.
  [[noreturn]] virtual void exit_now(int code) { base::logging::exit_process(code); }
};

}  // namespace quarrow::commands
