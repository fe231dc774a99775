// Webview windows of the GTK backend: creation from a WindowSpec, the asset
// scheme of the app origin, the command bridge, navigation policy, page-load
// notifications, folders dropped onto a window and window operations.
//
// Threading: everything in this file runs on the main thread, the one that
// runs the GTK loop: WebKit calls the asset server, the message handler, the
// policy and load signals there, and every Window method and create_window
// are for that thread only (shell.h). The one exception is a page call's
// Reply, which the command layer may settle from its lane or an Async
// thread: settling is atomic (the first answer wins, a Reply dropped
// unanswered rejects), and the answer itself is handed to WebKit on the
// main thread, posted there when it was settled elsewhere. Nothing here
// takes a lock; events reach pages through emit_json_text, also on the main
// thread (App::emit posts there from any thread), as call arguments, never
// spliced into script.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libsoup/soup.h>

#include <cmath>
#include <tuple>

#include "base/logging.h"
#include "commands/wire.h"
#include "shell/assets.h"
#include "shell/drop.h"
#include "shell/gtk_internal.h"

namespace quarrow::shell {

using nlohmann::json;

namespace {

constexpr const char* kScheme = "quarrow";
constexpr const char* kHandlerName = "quarrow";
// A page whose process dies again this soon after a reload is left down.
constexpr gint64 kCrashReloadGapUs = gint64{10} * G_USEC_PER_SEC;

bool same_origin(const App::Impl& app, const char* uri) {
  return uri && g_str_has_prefix(uri, app.config.origin.c_str());
}

// ---- asset scheme -------------------------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<App::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!same_origin(app, uri)) {
    // Another host under our scheme is another origin; it gets nothing.
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown origin");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const embedded::Asset* asset = lookup_asset(embedded::assets(), path ? path : "/");
  std::optional<std::string> body = asset ? decompress(*asset) : std::nullopt;
  if (!body) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "asset unavailable");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::string_view mime = mime_type(asset->path);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (mime == "text/html") {
    ServedPage page = prepare_page(std::move(*body), app.config.csp,
                                   app.config.style_nonce_placeholder, new_nonce());
    body = std::move(page.body);
    soup_message_headers_append(headers, "Content-Security-Policy", page.csp.c_str());
  }
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  std::string content_type = std::string(mime) + "; charset=utf-8";
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  gsize size = body->size();
  GBytes* bytes = g_bytes_new(body->data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- command bridge -----------------------------------------------------

// One pending page call. The page's promise is settled exactly once, on the
// main thread; a reply dropped unanswered rejects rather than hanging.
struct PendingReply {
  App* app;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> settled{false};

  static void finish(WebKitScriptMessageReply* reply, JSCContext* context,
                     const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  void settle(const Result<nlohmann::ordered_json>& result) {
    if (settled.exchange(true)) return;
    std::string text;
    if (result) {
      // A value can be megabytes (list_subtree): it is written where it
      // lies, not copied into an envelope first.
      text = "{\"ok\":true,\"value\":";
      append_result(text, result.value());
      text += '}';
    } else {
      text = to_json_text(
          nlohmann::ordered_json{{"ok", false},
                                 {"error", result.error()},
                                 {"code", std::string(error_code_name(result.error_code()))}});
    }
    auto* r = reply;
    auto* c = context;
    if (app->on_main_thread())
      finish(r, c, text);
    else
      app->post([r, c, text = std::move(text)] { finish(r, c, text); });
  }

  // A destructor must not throw; if even the refusal cannot be built (no
  // memory), the page's promise stays pending rather than the process
  // ending.
  ~PendingReply() {
    try {
      settle(fail("the command did not reply"));
    } catch (...) {
    }
  }
};

Reply make_reply(App* app, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>();
  pending->app = app;
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context = JSC_CONTEXT(g_object_ref(context));
  return [pending](const Result<nlohmann::ordered_json>& result) { pending->settle(result); };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* raw_reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto& impl = w->impl();
  App& app = *impl.app;
  Reply reply = make_reply(&app, raw_reply, jsc_value_get_context(value));
  // WebKitGTK does not tell which frame sent a message; the page showing in
  // the view must be ours, and the navigation policy keeps every frame on
  // our origin.
  if (!same_origin(app.impl(), webkit_web_view_get_uri(impl.view))) {
    QLOG_WARN(kShellTarget, "refused a page call from outside the app origin in window `{}`",
              impl.spec.label);
    reply(fail("refused: the page is not served from the app origin"));
    return TRUE;
  }
  json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    // Checked before parsing: copying the message's arguments below, or
    // printing them, recurses once per level, and a page can send a string
    // nested a million deep.
    const bool too_deep = commands::json_nesting_exceeds(text);
    if (!too_deep) message = json::parse(text, nullptr, false);
    g_free(text);
    if (too_deep) {
      reply(fail(commands::TOO_DEEP_ERROR));
      return TRUE;
    }
  }
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
    reply(fail("malformed page call"));
    return TRUE;
  }
  const json args = message.contains("args") ? message["args"] : json();
  if (!args.is_null() && !args.is_object()) {
    reply(fail("arguments must be an object"));
    return TRUE;
  }
  const std::string kind = message["kind"];
  if (kind == "cmd" && message.contains("cmd") && message["cmd"].is_string()) {
    // With the window's label: which commands that window may call is the
    // serving core's to check (commands/server.h), the same for every host.
    const std::string cmd = message["cmd"];
    if (app.impl().handlers.command) {
      app.impl().handlers.command(app, impl.spec.label, cmd, args, reply);
    } else {
      reply(fail("no command handler"));
    }
  } else if (kind == "svc" && message.contains("svc") && message["svc"].is_string() &&
             message.contains("op") && message["op"].is_string()) {
    handle_service(app, *w, message["svc"], message["op"], args, reply);
  } else {
    reply(fail("malformed page call"));
  }
  return TRUE;
}

// ---- navigation and loading ---------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& impl = static_cast<Window*>(data)->impl();
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && same_origin(impl.app->impl(), uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // New windows and every foreign navigation are refused; the page script
  // hands links meant for the browser to the opener.
  QLOG_INFO(kShellTarget, "navigation to {} refused in window `{}`", uri ? uri : "(none)",
            impl.spec.label);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  App& app = *w->impl().app;
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  if (app.impl().handlers.page_load)
    app.impl().handlers.page_load(
        app, *w, event == WEBKIT_LOAD_STARTED ? PageLoad::Started : PageLoad::Finished);
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
  auto& impl = static_cast<Window*>(data)->impl();
  QLOG_ERROR(kShellTarget, "web process of window `{}` terminated (reason {})", impl.spec.label,
             static_cast<int>(reason));
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return FALSE;
  // The windows share one web process, so one page's crash blanks them all;
  // each loads its page again. A page that takes its process down again at
  // once stays down rather than crash in a loop.
  const gint64 now = g_get_monotonic_time();
  if (impl.crash_reload_at && now - *impl.crash_reload_at < kCrashReloadGapUs) {
    QLOG_ERROR(kShellTarget, "window `{}` not reloaded: its page crashed again within {} s",
               impl.spec.label, kCrashReloadGapUs / G_USEC_PER_SEC);
    return FALSE;
  }
  impl.crash_reload_at = now;
  webkit_web_view_reload(view);
  return TRUE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  App& app = *w->impl().app;
  bool allow = !app.impl().handlers.close_requested || app.impl().handlers.close_requested(app, *w);
  return allow ? FALSE : TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  App::Impl& app = w->impl().app->impl();
  std::string label = w->label();
  auto it = app.windows.find(label);
  if (it == app.windows.end() || it->second.get() != w) return;
  w->impl().window = nullptr;
  w->impl().view = nullptr;
  std::unique_ptr<Window> owned = std::move(it->second);
  app.windows.erase(it);
  // Free the handle after GTK has finished destroying its widgets.
  g_idle_add_full(
      G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, owned.release(),
      [](gpointer p) { delete static_cast<Window*>(p); });
  // The last window closing ends the application (only possible where
  // closing is not turned into hiding).
  if (app.windows.empty()) app.self->request_exit(std::nullopt);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto& impl = w->impl();
  if (impl.pending_size && *impl.pending_size == std::pair<int, int>{event->width, event->height}) {
    impl.pending_size.reset();
  }
  if (impl.pending_pos) {
    int fx = 0, fy = 0;
    gtk_window_get_position(GTK_WINDOW(impl.window), &fx, &fy);
    if (*impl.pending_pos == std::pair<int, int>{fx, fy}) impl.pending_pos.reset();
  }
  if (impl.resize_events &&
      (event->width != impl.last_width || event->height != impl.last_height)) {
    impl.last_width = event->width;
    impl.last_height = event->height;
    int s = gtk_widget_get_scale_factor(impl.window);
    w->emit("__quarrow:resized", json{{"width", event->width * s}, {"height", event->height * s}});
  }
  return FALSE;
}

// ---- dropped folders ------------------------------------------------------

void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer user) {
  auto* w = static_cast<Window*>(user);
  App& app = *w->impl().app;
  std::vector<std::string> paths;
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  if (bytes && length > 0)
    paths = drop::local_paths(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
  QLOG_INFO(kShellTarget, "{} local item(s) dropped onto window `{}`", paths.size(),
            w->impl().spec.label);
  if (app.impl().handlers.file_drop) app.impl().handlers.file_drop(app, *w, paths);
}

// The page itself never takes a drop: WebKit would open a dropped file or
// link in place of the app's page. A window that takes folders from the
// file manager gets them around the page, as a list of URIs, and only from
// other programs.
void route_drops(GtkWidget* window, WebKitWebView* view, bool file_drop, Window* w) {
  gtk_drag_dest_unset(GTK_WIDGET(view));
  if (!file_drop) return;
  static GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), GTK_TARGET_OTHER_APP, 0};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_drag_data_received), w);
}

guint32 x_server_time(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (gw && GDK_IS_X11_WINDOW(gw)) return gdk_x11_get_server_time(gw);
#endif
  (void)widget;
  return GDK_CURRENT_TIME;
}

// A window the user cannot resize but the program can: GTK's own
// non-resizable mode never shrinks below its first size, so the size is
// pinned with equal minimum and maximum hints instead.
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

}  // namespace

void register_app_scheme(App::Impl& app) {
  std::string data_dir =
      std::string(g_get_user_data_dir()) + "/" + app.config.identity.identifier + "/webview";
  std::string cache_dir =
      std::string(g_get_user_cache_dir()) + "/" + app.config.identity.identifier + "/webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  app.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(app.context, kScheme, serve_asset, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

void emit_json_text(Window& window, const std::string& event, const std::string& payload_json) {
  auto& impl = window.impl();
  if (!impl.view) return;
  // Event name and payload travel as arguments, never spliced into script.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "e", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&builder, "{sv}", "p", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(
      impl.view, "window.__QUARROW__ && window.__QUARROW__.__dispatch(e, p);", -1,
      g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr, nullptr);
}

Result<Window*> App::create_window(const WindowSpec& spec) {
  if (window(spec.label))
    return fail("a window with the label `" + spec.label + "` already exists");
  auto owned = std::make_unique<Window>(std::make_unique<Window::Impl>());
  Window* w = owned.get();
  auto& impl = w->impl();
  impl.app = this;
  impl.spec = spec;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl.window = win;
  GtkWindow* gw = GTK_WINDOW(win);
  gtk_window_set_title(gw, spec.title.c_str());
  gtk_window_set_default_size(gw, static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (!spec.resizable) {
    fix_size(gw, static_cast<int>(spec.width), static_cast<int>(spec.height));
  } else if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(spec.min_width);
    hints.min_height = static_cast<int>(spec.min_height);
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(gw, spec.always_on_top);
  gtk_window_set_focus_on_map(gw, spec.focused);
  if (!spec.decorations) {
    gtk_window_set_decorated(gw, FALSE);
  } else if (spec.overlay_title_bar) {
    // A client-side title bar that shows nothing: the page draws its own
    // header, while the window keeps its resize edges and shadow.
    GtkWidget* bar = gtk_event_box_new();
    gtk_widget_set_size_request(bar, -1, 0);
    gtk_window_set_titlebar(gw, bar);
    gtk_style_context_remove_class(gtk_widget_get_style_context(bar), "titlebar");
    gtk_widget_show(bar);
  }
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
    gtk_widget_set_app_paintable(win, TRUE);
  }

  impl.content = webkit_user_content_manager_new();
  std::string allow = impl_->config.origin + "*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  std::string source(embedded::page_api_js());
  source += "(" + to_json_text(nlohmann::json(spec.label)) + ");\n";
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(impl.content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(impl.content, kHandlerName,
                                                                         nullptr);
  g_signal_connect(impl.content, "script-message-with-reply-received::quarrow",
                   G_CALLBACK(on_script_message), w);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The pages are plain DOM and one 2D canvas, which the processor draws
  // well; compositing through GL cost the web process about 120 MB of
  // graphics state (measured under a software GL) for no visible gain.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Every window after the first joins the web process of one already open
  // (unless its spec asks for its own): a second process costs some 80 MB
  // for a menu of four rows. Each view keeps its own content manager, so the
  // bridge above still knows which window a call comes from and applies that
  // window's grants.
  WebKitWebView* related = nullptr;
  for (const auto& [label, other] : impl_->windows) {
    if (other->impl().view && !spec.own_web_process) {
      related = other->impl().view;
      break;
    }
  }
  // A related view takes its context from the view it joins, and WebKit
  // refuses (with a critical warning) a context given beside it.
  impl.view = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                             impl.content, "settings", settings, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                             "user-content-manager", impl.content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(impl.content);  // the view holds it
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(impl.view, &clear);
  }
  g_signal_connect(impl.view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(impl.view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(impl.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete_event), w);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), w);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), w);
  route_drops(win, impl.view, spec.file_drop, w);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(impl.view));
  gtk_widget_show(GTK_WIDGET(impl.view));

  impl_->windows[spec.label] = std::move(owned);
  std::string url = impl_->config.origin + spec.url;
  webkit_web_view_load_uri(impl.view, url.c_str());
  if (spec.visible) {
    gtk_widget_show(win);
    if (spec.focused) gtk_window_present_with_time(gw, x_server_time(win));
  } else {
    gtk_widget_realize(win);
  }
  return w;
}

Result<Position> App::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("no display");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer device");
  int lx = 0, ly = 0;
  gdk_device_get_position(pointer, nullptr, &lx, &ly);
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, lx, ly);
  int s = m ? gdk_monitor_get_scale_factor(m) : 1;
  return Position{lx * s, ly * s};
}

namespace {

Monitor physical(GdkMonitor* m) {
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  double s = gdk_monitor_get_scale_factor(m);
  return Monitor{static_cast<int>(r.x * s), static_cast<int>(r.y * s),
                 static_cast<int>(r.width * s), static_cast<int>(r.height * s), s};
}

}  // namespace

std::optional<Monitor> App::monitor_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  // Compared in physical pixels, each monitor at its own scale, the way
  // cursor_position reports the point.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    Monitor p = physical(m);
    if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) return p;
  }
  return std::nullopt;
}

// ---- Window operations ----------------------------------------------------

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

const std::string& Window::label() const {
  return impl_->spec.label;
}

#define QK_WIN(...)                       \
  if (!impl_->window) return __VA_ARGS__; \
  GtkWindow* gw = GTK_WINDOW(impl_->window)

void Window::show() {
  if (impl_->window) gtk_widget_show(impl_->window);
}
void Window::hide() {
  if (impl_->window) gtk_widget_hide(impl_->window);
}
void Window::minimize() {
  QK_WIN();
  gtk_window_iconify(gw);
}
void Window::unminimize() {
  QK_WIN();
  gtk_window_deiconify(gw);
}
void Window::focus() {
  QK_WIN();
  gtk_window_present_with_time(gw, x_server_time(impl_->window));
  gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
}
void Window::toggle_maximize() {
  QK_WIN();
  if (gtk_window_is_maximized(gw))
    gtk_window_unmaximize(gw);
  else
    gtk_window_maximize(gw);
}
bool Window::is_maximized() const {
  QK_WIN(false);
  return gtk_window_is_maximized(gw);
}
bool Window::is_visible() const {
  if (!impl_->window) return false;
  return gtk_widget_get_visible(impl_->window);
}
void Window::start_dragging() {
  QK_WIN();
  GdkDisplay* display = gtk_widget_get_display(impl_->window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(gw, 1, x, y, x_server_time(impl_->window));
}
void Window::request_close() {
  QK_WIN();
  gtk_window_close(gw);
}
bool Window::destroy() {
  if (!impl_->window) return false;
  GtkWidget* widget = impl_->window;
  g_object_ref(widget);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(p));
        return G_SOURCE_REMOVE;
      },
      widget, g_object_unref);
  return true;
}

void Window::choose_file(const FileChoice& choice,
                         std::function<void(std::optional<std::string>)> done) {
  if (!impl_->window) return done(std::nullopt);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      choice.title.c_str(), GTK_WINDOW(impl_->window),
      choice.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      choice.accept.empty() ? nullptr : choice.accept.c_str(), nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (choice.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!choice.suggested_name.empty())
      gtk_file_chooser_set_current_name(chooser, choice.suggested_name.c_str());
  }
  for (const auto& [name, patterns] : choice.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  using Done = std::function<void(std::optional<std::string>)>;
  auto* heard = new Done(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
        std::optional<std::string> path;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            path = name;
            g_free(name);
          }
        }
        (*static_cast<Done*>(data))(std::move(path));
        // The dialog was ours alone; it goes once it has answered.
        g_idle_add(
            +[](gpointer p) -> gboolean {
              g_object_unref(p);
              return G_SOURCE_REMOVE;
            },
            d);
      }),
      heard, +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

double Window::scale_factor() const {
  if (!impl_->window) return 1.0;
  return gtk_widget_get_scale_factor(impl_->window);
}

namespace {

// The window's outer rectangle in logical pixels: what was last asked for
// while the display server has not confirmed it yet, else the frame of a
// shown window, else what GTK holds for a hidden one.
GdkRectangle logical_outer_rect(const Window::Impl& impl) {
  GdkRectangle r{0, 0, 0, 0};
  GdkWindow* gdk = gtk_widget_get_window(impl.window);
  if (gdk && gtk_widget_get_visible(impl.window)) {
    gdk_window_get_frame_extents(gdk, &r);
  } else {
    gtk_window_get_position(GTK_WINDOW(impl.window), &r.x, &r.y);
    gtk_window_get_size(GTK_WINDOW(impl.window), &r.width, &r.height);
  }
  if (impl.pending_pos) std::tie(r.x, r.y) = *impl.pending_pos;
  if (impl.pending_size) std::tie(r.width, r.height) = *impl.pending_size;
  return r;
}

}  // namespace

Result<Position> Window::outer_position() const {
  if (!impl_->window) return fail("the window is gone");
  GdkRectangle r = logical_outer_rect(*impl_);
  double s = scale_factor();
  return Position{static_cast<int>(r.x * s), static_cast<int>(r.y * s)};
}

Result<Size> Window::outer_size() const {
  if (!impl_->window) return fail("the window is gone");
  GdkRectangle r = logical_outer_rect(*impl_);
  double s = scale_factor();
  return Size{static_cast<int>(r.width * s), static_cast<int>(r.height * s)};
}

Result<void> Window::set_position(int x, int y) {
  if (!impl_->window) return fail("the window is gone");
  double s = scale_factor();
  int lx = static_cast<int>(x / s), ly = static_cast<int>(y / s);
  gtk_window_move(GTK_WINDOW(impl_->window), lx, ly);
  impl_->pending_pos = std::pair<int, int>{lx, ly};
  return {};
}

Result<void> Window::set_logical_size(double width, double height) {
  if (!impl_->window) return fail("the window is gone");
  if (!(width > 0 && height > 0 && width < 1e5 && height < 1e5)) return fail("invalid window size");
  int w = static_cast<int>(std::lround(width)), h = static_cast<int>(std::lround(height));
  if (!impl_->spec.resizable) fix_size(GTK_WINDOW(impl_->window), w, h);
  gtk_window_resize(GTK_WINDOW(impl_->window), w, h);
  impl_->pending_size = std::pair<int, int>{w, h};
  return {};
}

std::optional<Monitor> Window::current_monitor() const {
  if (!impl_->window) return std::nullopt;
  gtk_widget_realize(impl_->window);
  GdkWindow* gdk = gtk_widget_get_window(impl_->window);
  if (!gdk) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(impl_->window), gdk);
  if (!m) return std::nullopt;
  return physical(m);
}

void Window::eval(const std::string& script, std::function<void(Result<void>)> done) {
  if (!impl_->view) {
    if (done) done(fail("the window has no webview"));
    return;
  }
  auto* cb = done ? new std::function<void(Result<void>)>(std::move(done)) : nullptr;
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* err = nullptr;
        JSCValue* v =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &err);
        if (v) g_object_unref(v);
        auto* fn = static_cast<std::function<void(Result<void>)>*>(data);
        if (fn) {
          (*fn)(err ? Result<void>(fail(err->message)) : Result<void>());
          delete fn;
        }
        if (err) g_error_free(err);
      },
      cb);
}

void Window::emit(const std::string& event, const json& payload) {
  emit_json_text(*this, event, to_json_text(payload));
}

}  // namespace quarrow::shell
