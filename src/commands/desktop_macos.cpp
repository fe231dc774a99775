// Not built on Linux, and no build of today compiles this file: it is kept
// for a macOS port (src/*/CMakeLists.txt choose it on APPLE only) and may
// lag behind the header it implements.
// macOS: "/usr/bin/open", with the item after "--" so that a path beginning
// with "-" is never taken for an option.
#include "commands/desktop.h"

namespace quarrow::commands {

namespace {
const char* const OPEN = "/usr/bin/open";
}

Result<std::string> start_folder_opener(Launcher& launcher, const std::string& dir) {
  if (auto started = launcher.spawn({OPEN, "--", dir}); !started) return started.failure();
  return std::string(OPEN);
}

std::optional<std::string> reveal_item(Launcher& launcher, const std::string& path) {
  (void)launcher.spawn({OPEN, "-R", "--", path});
  return std::nullopt;
}

}  // namespace quarrow::commands
