// The Linux launcher: programs through posix_spawnp (argv, no shell), the
// file manager through org.freedesktop.FileManager1 on the session bus.
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include "base/errno_text.h"
#include "commands/launcher.h"

extern char** environ;

namespace quarrow::commands {

namespace {

// A file manager that has to be started by the bus first answers within a
// second or two; waiting longer would freeze the window that asked.
constexpr int SHOW_ITEMS_TIMEOUT_MS = 3000;

class SystemLauncher final : public Launcher {
 public:
  Result<void> spawn(const std::vector<std::string>& argv) override {
    if (argv.empty()) return fail("empty command");
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    // The child must never write into our standard output: in quarrow-host
    // that is the protocol channel. Its output goes to our stderr instead.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 2, 1);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return fail(base::errno_text(rc));

    // Not waited for by the caller, but reaped, so no zombie stays behind.
    try {
      std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // Without a reaper the child stays a zombie until we exit; the file
      // manager has been started all the same.
    }
    return {};
  }

  bool show_item(const std::string& uri) override {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
      g_clear_error(&err);
      return false;
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, SHOW_ITEMS_TIMEOUT_MS, nullptr, &err);
    g_object_unref(bus);
    if (!reply) {
      g_clear_error(&err);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }
};

}  // namespace

std::shared_ptr<Launcher> system_launcher() {
  static auto launcher = std::make_shared<SystemLauncher>();
  return launcher;
}

}  // namespace quarrow::commands
