// macOS: "/usr/bin/open", with the item after "--" so that a path beginning
// with "-" is never taken for an option.
#include "commands/desktop.h"

namespace quarrow::commands {

const char* const FOLDER_OPENER = "/usr/bin/open";

Result<void> start_folder_opener(Launcher& launcher, const std::string& dir) {
  return launcher.spawn({FOLDER_OPENER, "--", dir});
}

void reveal_item(Launcher& launcher, const std::string& path) {
  (void)launcher.spawn({FOLDER_OPENER, "-R", "--", path});
}

}  // namespace quarrow::commands
