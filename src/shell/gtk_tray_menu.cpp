// The tray menu's window work over the shell (see tray_menu.h).
#include <chrono>
#include <system_error>
#include <thread>

#include "base/logging.h"
#include "base/thread.h"
#include "shell/shell.h"
#include "shell/tray_menu.h"

namespace quarrow::shell::tray_menu {

using quarrow::shell::App;
using quarrow::shell::Window;

namespace {

// Asks the main loop whether a window with `label` exists; nothing when the
// loop did not answer in time.
std::optional<bool> window_exists(App& app, const std::string& label) {
  auto found = std::make_shared<std::atomic<int>>(-1);
  app.run_on_main([&app, label, found] { found->store(app.window(label) ? 1 : 0); }, 2000);
  int v = found->load();
  if (v < 0) return std::nullopt;
  return v == 1;
}

}  // namespace

Window* build_tray_menu_window(App& app, const TrayMenuSpec& spec, std::string& error) {
  quarrow::shell::WindowSpec w;
  w.label = spec.label;
  w.url = spec.url;
  w.title = spec.title;
  w.width = spec.width;
  w.height = spec.height;
  w.resizable = false;
  w.visible = false;
  w.focused = false;
  w.decorations = false;
  w.transparent = true;
  w.always_on_top = true;
  w.shadow = false;
  return app.create_window(w, error);
}

void position_and_show_tray_menu(App& app, Window& window, const TrayMenuSpec& spec) {
  int px = 0, py = 0;
  if (auto err = app.cursor_position(px, py)) {
    QLOG_ERROR(kTarget, "tray-menu cursor_position failed: {}", *err);
    return;
  }
  // The monitor under the pointer: the hidden menu window sits wherever it
  // was last, often on another monitor than the click.
  std::optional<MonitorArea> monitor;
  if (auto m = app.monitor_at(px, py))
    monitor =
        MonitorArea{double(m->x), double(m->y), double(m->width), double(m->height), m->scale};
  std::optional<Point> outer;
  int ow = 0, oh = 0;
  if (!window.outer_size(ow, oh)) outer = Point{ow, oh};
  Placement p = place_menu(px, py, monitor, outer, spec);
  TRAY_MENU_ABOVE.store(p.above, std::memory_order_relaxed);
  if (auto err = window.set_position(p.at.x, p.at.y))
    QLOG_ERROR(kTarget, "tray-menu set_position failed: {}", *err);
  window.show();
  window.focus();
}

void show_tray_menu(App& app, const TrayMenuSpec& spec) {
  QLOG_INFO(kTarget, "show_tray_menu invoked");
  Window* w = app.window(spec.label);
  if (!w) {
    QLOG_WARN(kTarget, "tray-menu window `{}` not found", spec.label);
    return;
  }
  position_and_show_tray_menu(app, *w, spec);
  const int64_t show_ms = now_ms();
  const int64_t gen = TRAY_MENU_GEN.load(std::memory_order_acquire);
  w->eval(kFitScript, [](std::optional<std::string> err) {
    if (err) QLOG_WARN(kTarget, "tray-menu fit eval dispatch failed: {}", *err);
  });
  App* a = &app;  // the application outlives every thread: the process ends by _exit
  base::spawn_detached([a, spec, show_ms, gen] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStaleAfterMs));
    if (!showing_is_stale(TRAY_WEBVIEW_TOUCH.load(std::memory_order_acquire), show_ms,
                          TRAY_MENU_GEN.load(std::memory_order_acquire), gen))
      return;
    QLOG_ERROR(kTarget,
               "tray-menu webview stale (no heartbeat since show at {}), recreating window",
               show_ms);
    recover_tray_menu_async(*a, spec);
  });
}

bool recreate_tray_menu_sync(App& app, const TrayMenuSpec& spec, std::string& error) {
  const std::string label = spec.label;
  if (window_exists(app, label).value_or(true)) {
    auto sent = std::make_shared<std::atomic<bool>>(false);
    bool answered = app.run_on_main(
        [&app, label, sent] {
          if (Window* w = app.window(label)) sent->store(w->destroy());
        },
        2000);
    if (!answered || !sent->load())
      QLOG_ERROR(kTarget, "tray-menu destroy failed: {}",
                 answered ? "the window was already gone" : "the event loop did not answer");
    for (int i = 0; i < 100; ++i) {
      if (!window_exists(app, label).value_or(true)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  auto result =
      std::make_shared<std::pair<bool, std::string>>(false, "the event loop did not answer");
  app.run_on_main(
      [&app, spec, result] {
        std::string err;
        if (build_tray_menu_window(app, spec, err))
          *result = {true, ""};
        else
          *result = {false, err};
      },
      5000);
  if (!result->first) {
    error = result->second;
    return false;
  }
  TRAY_MENU_GEN.fetch_add(1, std::memory_order_seq_cst);
  return true;
}

void recover_tray_menu_async(App& app, const TrayMenuSpec& spec) {
  App* a = &app;
  base::spawn_detached([a, spec] {
    std::string err;
    if (!recreate_tray_menu_sync(*a, spec, err)) {
      QLOG_ERROR(kTarget, "tray-menu window recreate failed: {}", err);
      return;
    }
    QLOG_INFO(kTarget, "tray-menu window recreated after webview failure");
    std::string label = spec.label;
    a->run_on_main(
        [a, spec, label] {
          if (Window* w = a->window(label)) position_and_show_tray_menu(*a, *w, spec);
        },
        2000);
  });
}

std::optional<std::string> fit_to_page(App& app, const std::string& window, double width,
                                       double height) {
  TRAY_WEBVIEW_TOUCH.store(now_ms(), std::memory_order_seq_cst);
  Window* win = app.window(window);
  if (!win) return "window `" + window + "` not found";
  int x0 = 0, y0 = 0, ow = 0, oh = 0;
  if (auto err = win->outer_size(ow, oh)) return err;
  if (auto err = win->outer_position(x0, y0)) return err;
  double s = win->scale_factor();
  if (auto err = win->set_logical_size(width, height)) return err;
  if (auto to = resize_move(TRAY_MENU_ABOVE.load(std::memory_order_relaxed), oh, x0, y0, height, s))
    win->set_position(to->x, to->y);
  return std::nullopt;
}

}  // namespace quarrow::shell::tray_menu
