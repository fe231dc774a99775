// Linux: the file manager over D-Bus (org.freedesktop.FileManager1, which
// the bus starts when a file manager offers it), else the program the
// desktop opens folders with, never Quarrow itself. Items are passed as
// file:// URIs, which never begin with "-", so no path can be taken for an
// option; nothing goes through a shell.
#include <filesystem>

#include "base/logging.h"
#include "commands/desktop.h"
#include "commands/paths.h"

namespace quarrow::commands {

namespace {

std::string file_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A desktop entry that would start this program: Quarrow's own, or another
// one made for it (a user's "Open With" entry runs its program by path).
bool starts_quarrow(const Launcher::FolderApp& app) {
  if (app.id == OWN_DESKTOP_ID) return true;
  if (app.executable.empty()) return false;
  const std::string name = file_name(app.executable);
  if (name == "quarrow") return true;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  const auto exe = std::filesystem::canonical(app.executable, ec);
  return !ec && exe == self;
}

}  // namespace

Result<std::string> start_folder_opener(Launcher& launcher, const std::string& dir) {
  auto uri = file_uri(dir);
  if (!uri) return fail("path cannot be written as a file URI");
  if (launcher.show_folder(*uri)) return std::string("org.freedesktop.FileManager1");
  for (const auto& app : launcher.folder_apps()) {
    if (starts_quarrow(app)) continue;
    auto started = launcher.open_with(app.id, *uri);
    if (started) return app.id;
    QLOG_WARN("brelt::commands", "folder program {} did not start: {}", app.id, started.error());
  }
  return fail(NO_FOLDER_PROGRAM);
}

std::optional<std::string> reveal_item(Launcher& launcher, const std::string& path) {
  auto uri = file_uri(path);
  if (!uri) return std::nullopt;
  if (launcher.show_item(*uri)) return std::nullopt;
  // No file manager on the bus: open the containing folder instead, without
  // the selection.
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    std::error_code ec;
    abs = std::filesystem::current_path(ec).string() + "/" + path;
  }
  auto parent = parent_path(abs);
  const std::string folder = parent ? *parent : abs;
  auto opened = open_folder(launcher, folder);
  if (!opened && opened.error() == NO_FOLDER_PROGRAM) return folder;
  return std::nullopt;
}

}  // namespace quarrow::commands
