// Page-side services (window, app, opener, process, updater), each call
// checked against the calling window's permission set first.
//
// Threading: called on the main thread from the message handler. Window
// operations answer at once; what may block goes elsewhere: revealing an
// item waits for the file manager on a thread of its own, and the updater's
// network and disk work runs on its threads (gtk_updater_bridge.cpp).
#include <gio/gio.h>

#include "base/logging.h"
#include "base/thread.h"
#include "commands/desktop.h"
#include "shell/gtk_internal.h"
#include "shell/permissions.h"
#include "shell/updater_bridge.h"

namespace quarrow::shell {

using nlohmann::json;

namespace {

void open_uri(const std::string& uri) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    QLOG_WARN(kShellTarget, "opening {} failed: {}", uri, err ? err->message : "unknown error");
    if (err) g_error_free(err);
  }
}

void window_service(Window& w, const std::string& op, Reply& reply) {
  if (op == "label") return reply(w.label());
  if (op == "minimize") return w.minimize(), reply(nullptr);
  if (op == "toggleMaximize") return w.toggle_maximize(), reply(nullptr);
  if (op == "isMaximized") return reply(w.is_maximized());
  if (op == "isVisible") return reply(w.is_visible());
  if (op == "isFocused") return reply(gtk_window_is_active(GTK_WINDOW(w.impl().window)) != 0);
  if (op == "scaleFactor") return reply(w.scale_factor());
  if (op == "close") return w.request_close(), reply(nullptr);
  if (op == "hide") return w.hide(), reply(nullptr);
  if (op == "show") return w.show(), reply(nullptr);
  if (op == "setFocus") return w.focus(), reply(nullptr);
  if (op == "startDragging") return w.start_dragging(), reply(nullptr);
  if (op == "onResized") return w.impl().resize_events = true, reply(nullptr);
  reply(fail("unknown window operation: " + op));
}

}  // namespace

void handle_service(App& app, Window& window, const std::string& service, const std::string& op,
                    const json& args, Reply reply) {
  const AppConfig& config = app.config();
  if (!service_allowed(config.permissions, window.label(), service, op)) {
    QLOG_WARN(kShellTarget, "refused {}.{} for window `{}`: not in its permission set", service, op,
              window.label());
    return reply(fail(service + "." + op + " not allowed for window `" + window.label() + "`"));
  }
  if (!window.impl().window) return reply(fail("the window is gone"));
  auto str_arg = [&](const char* key, std::string& out) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return false;
    out = args[key].get<std::string>();
    return true;
  };
  if (service == "window") return window_service(window, op, reply);
  if (service == "event") return reply(nullptr);  // listening is page-local
  if (service == "app") {
    if (op == "getVersion") return reply(config.identity.version);
    if (op == "getName") return reply(config.identity.product_name);
    if (op == "getIdentifier") return reply(config.identity.identifier);
  }
  if (service == "opener") {
    if (op == "openUrl") {
      std::string url;
      if (!str_arg("url", url)) return reply(fail("opener.openUrl needs a url string"));
      if (!opener_url_allowed(config.opener_url_schemes, url))
        return reply(fail("opener.openUrl: url not allowed: " + url));
      open_uri(url);
      return reply(nullptr);
    }
    if (op == "revealItemInDir") {
      std::string path;
      if (!str_arg("path", path) || path.empty() || path[0] != '/')
        return reply(fail("opener.revealItemInDir needs an absolute path"));
      // The same road as the open_explorer command, folder check included;
      // off the event loop, since the file manager may take seconds to answer.
      base::spawn_detached(
          [path] { (void)commands::open_explorer(*commands::system_launcher(), path); });
      return reply(nullptr);
    }
  }
  if (service == "process") {
    if (op == "exit") {
      int code = 0;
      if (args.is_object() && args.contains("code") && !args["code"].is_null()) {
        if (!args["code"].is_number_integer())
          return reply(fail("process.exit: code must be an integer"));
        code = args["code"].get<int>();
      }
      reply(nullptr);
      return app.request_exit(code);
    }
    if (op == "relaunch") {
      reply(nullptr);
      return app.relaunch();
    }
  }
  if (service == "updater") return updater_service(app, window, op, args, std::move(reply));
  reply(fail("unknown service call: " + service + "." + op));
}

}  // namespace quarrow::shell
