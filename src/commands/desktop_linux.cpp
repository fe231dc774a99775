// Linux: the file manager over D-Bus, folders through xdg-open. Items are
// always passed as file:// URIs, which never begin with "-", so no path can
// be taken for an option; the launcher never goes through a shell.
#include <filesystem>

#include "commands/desktop.h"
#include "commands/paths.h"

namespace quarrow::commands {

const char* const FOLDER_OPENER = "xdg-open";

Result<void> start_folder_opener(Launcher& launcher, const std::string& dir) {
  auto uri = file_uri(dir);
  if (!uri) return fail("path cannot be written as a file URI");
  return launcher.spawn({FOLDER_OPENER, *uri});
}

void reveal_item(Launcher& launcher, const std::string& path) {
  auto uri = file_uri(path);
  if (!uri) return;
  if (launcher.show_item(*uri)) return;
  // No file manager on the bus: open the containing folder instead, without
  // the selection.
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    std::error_code ec;
    abs = std::filesystem::current_path(ec).string() + "/" + path;
  }
  auto parent = parent_path(abs);
  (void)open_folder(launcher, parent ? *parent : abs);  // never fails towards the page
}

}  // namespace quarrow::commands
