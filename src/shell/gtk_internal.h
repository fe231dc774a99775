// Backend-private state shared by the gtk_*.cpp files. Everything here is
// touched on the main thread only, except where a member says otherwise.
#pragma once

#include <optional>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"

namespace quarrow::shell {

struct Tray;
struct TrayDeleter {
  void operator()(Tray* tray) const;  // gtk_tray.cpp
};

struct Window::Impl {
  App* app = nullptr;
  WindowSpec spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool resize_events = false;  // the page subscribed to onResized
  int last_width = -1, last_height = -1;
  // GTK applies moves and resizes later, when the display server confirms
  // them; until then the geometry we asked for is the truth. Without this,
  // two quick resize_tray_menu calls both see the old height and the menu
  // is moved twice. Logical pixels; cleared by the matching configure event.
  std::optional<std::pair<int, int>> pending_size, pending_pos;
  // When the page was last loaded again after its web process died
  // (g_get_monotonic_time).
  std::optional<gint64> crash_reload_at;
};

struct App::Impl {
  App* self = nullptr;
  AppConfig config;
  Handlers handlers;
  std::vector<std::string> argv;
  std::string executable;  // resolved at start, so a relaunch runs an updated file
  std::thread::id main_thread;
  WebKitWebContext* context = nullptr;
  // Windows by label; a window leaves the map when GTK destroys it.
  std::map<std::string, std::unique_ptr<Window>> windows;
  std::vector<App::IconImage> icons;
  bool exit_requested = false;
  int exit_code = 0;
  std::unique_ptr<InstanceGuard> guard;
  std::unique_ptr<Tray, TrayDeleter> tray;
};

// gtk_window.cpp
void register_app_scheme(App::Impl& app);
void emit_json_text(Window& window, const std::string& event, const std::string& payload_json);
// gtk_services.cpp: a page-side service call, already origin-checked.
void handle_service(App& app, Window& window, const std::string& service, const std::string& op,
                    const nlohmann::json& args, Reply reply);
// gtk_tray.cpp
void destroy_tray(std::unique_ptr<Tray, TrayDeleter>& tray);

// JSON text that never fails on invalid UTF-8 coming from file names.
std::string to_json_text(const nlohmann::json& value);
std::string to_json_text(const nlohmann::ordered_json& value);

// Shell log target.
inline constexpr const char* kShellTarget = "brelt::shell";

}  // namespace quarrow::shell
