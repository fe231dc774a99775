// How the desktop commands reach the outside world: starting a program and
// asking the file manager to show an item. Behind an interface so tests see
// exactly what would be started, without starting anything.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace quarrow::commands {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Starts argv[0] (looked up on PATH) with the given arguments, directly,
  // never through a shell, and does not wait for it. The system error text
  // when it could not be started.
  virtual Result<void> spawn(const std::vector<std::string>& argv) = 0;

  // Asks the desktop's file manager to show `uri` with the item selected.
  // False when no file manager answered.
  virtual bool show_item(const std::string& uri) = 0;
};

// The platform's real launcher.
std::shared_ptr<Launcher> system_launcher();

}  // namespace quarrow::commands
