// The Linux launcher: programs through posix_spawnp (argv, no shell), the
// file manager through org.freedesktop.FileManager1 on the session bus, the
// programs for folders through GIO's desktop entries (the same mimeapps.list
// and caches xdg-open reads), notifications through
// org.freedesktop.Notifications.
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/errno_text.h"
#include "commands/launcher.h"

extern char** environ;

namespace quarrow::commands {

namespace {

// A file manager that has to be started by the bus first answers within a
// second or two; waiting longer would freeze the window that asked.
constexpr int SHOW_ITEMS_TIMEOUT_MS = 3000;
// A notification service answers at once or not at all.
constexpr int NOTIFY_TIMEOUT_MS = 2000;

// Reaps a started program on a thread of its own, so no zombie stays behind.
void reap(pid_t pid) {
  try {
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a reaper the child stays a zombie until we exit; it has been
    // started all the same.
  }
}

// Notification bodies may be read as markup by the service.
std::string escape_markup(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// A call of org.freedesktop.FileManager1 with one URI. The bus starts a file
// manager that offers the name and is not running yet.
bool file_manager(const char* method, const std::string& uri) {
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
      "org.freedesktop.FileManager1", method, g_variant_new("(ass)", &items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, SHOW_ITEMS_TIMEOUT_MS, nullptr, &err);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&err);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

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

    // Not waited for by the caller, but reaped.
    reap(pid);
    return {};
  }

  std::vector<FolderApp> folder_apps() override {
    std::vector<FolderApp> out;
    auto add = [&out](GAppInfo* app) {
      const char* id = app ? g_app_info_get_id(app) : nullptr;
      if (!id) return;
      for (const auto& known : out)
        if (known.id == id) return;
      const char* exe = g_app_info_get_executable(app);
      out.push_back(FolderApp{id, exe ? exe : ""});
    };
    if (GAppInfo* def = g_app_info_get_default_for_type("inode/directory", FALSE)) {
      add(def);
      g_object_unref(def);
    }
    GList* all = g_app_info_get_all_for_type("inode/directory");
    for (GList* l = all; l; l = l->next) add(G_APP_INFO(l->data));
    g_list_free_full(all, g_object_unref);
    return out;
  }

  Result<void> open_with(const std::string& id, const std::string& uri) override {
    GDesktopAppInfo* app = g_desktop_app_info_new(id.c_str());
    if (!app) return fail("no desktop entry " + id);
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    GError* err = nullptr;
    // Standard input from /dev/null, standard output into our standard
    // error: in quarrow-host our standard output is the protocol channel.
    // The child is reaped here, as spawn() reaps its own.
    const gboolean started = g_desktop_app_info_launch_uris_as_manager_with_fds(
        app, &uris, nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        [](GDesktopAppInfo*, GPid pid, gpointer) { reap(pid); }, nullptr, -1, 2, -1, &err);
    g_object_unref(app);
    if (!started) {
      std::string why = err ? err->message : "the program could not be started";
      g_clear_error(&err);
      return fail(why);
    }
    return {};
  }

  bool notify(const std::string& summary, const std::string& body) override {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
      g_clear_error(&err);
      return false;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop entry gives the service Quarrow's name and icon.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.quarrow.app"));
    const std::string text = escape_markup(body);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Quarrow", 0u, "quarrow", summary.c_str(), text.c_str(),
                      &actions, &hints, -1),
        nullptr, G_DBUS_CALL_FLAGS_NONE, NOTIFY_TIMEOUT_MS, nullptr, &err);
    g_object_unref(bus);
    if (!reply) {
      g_clear_error(&err);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }

  bool show_item(const std::string& uri) override { return file_manager("ShowItems", uri); }
  bool show_folder(const std::string& uri) override { return file_manager("ShowFolders", uri); }
};

}  // namespace

std::shared_ptr<Launcher> system_launcher() {
  static auto launcher = std::make_shared<SystemLauncher>();
  return launcher;
}

}  // namespace quarrow::commands
