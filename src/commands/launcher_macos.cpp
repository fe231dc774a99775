// Not built on Linux, and no build of today compiles this file: it is kept
// for a macOS port (src/*/CMakeLists.txt choose it on APPLE only) and may
// lag behind the header it implements.
// The macOS launcher: "/usr/bin/open", started directly with the item after
// "--" so that a path beginning with "-" is never read as an option.
#include <cerrno>
#include <cstring>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "base/errno_text.h"
#include "commands/launcher.h"

extern char** environ;

namespace quarrow::commands {

namespace {

class SystemLauncher final : public Launcher {
 public:
  Result<void> spawn(const std::vector<std::string>& argv) override {
    if (argv.empty()) return fail("empty command");
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ);
    if (rc != 0) return fail(base::errno_text(rc));
    try {
      std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
    }
    return {};
  }

  // "open -R" selects the item itself; there is no bus to ask.
  bool show_item(const std::string&) override { return false; }
  bool show_folder(const std::string&) override { return false; }
  // "open" finds the Finder by itself; there is no list of folder programs.
  std::vector<FolderApp> folder_apps() override { return {}; }
  Result<void> open_with(const std::string&, const std::string&) override {
    return fail("no desktop entries on this system");
  }
  bool notify(const std::string&, const std::string&) override { return false; }
};

}  // namespace

std::shared_ptr<Launcher> system_launcher() {
  static auto launcher = std::make_shared<SystemLauncher>();
  return launcher;
}

}  // namespace quarrow::commands
