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
  // Shared with the lambda because the loop may run it after the wait has timed out and this
  // function has returned. -1 stands for "not answered" and is kept apart from 0, "no such
  // window".
  auto found = std::make_shared<std::atomic<int>>(-1);
  app.run_on_main([&app, label, found] { found->store(app.window(label) ? 1 : 0); }, 2000);
  int v = found->load();
  if (v < 0) return std::nullopt;
  return v == 1;
}

}  // namespace

// Creates the window hidden and unfocused; position_and_show_tray_menu shows it once it has a
// place, so it does not first appear somewhere else.
Result<Window*> build_tray_menu_window(App& app, const TrayMenuSpec& spec, bool own_web_process) {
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
  w.own_web_process = own_web_process;
  return app.create_window(w);
}

// Places the window while it is still hidden, then shows it. Without a pointer position the menu
// is not shown at all; a missing monitor or window size is passed to place_menu as an empty
// optional, and a failed move is only logged.
void position_and_show_tray_menu(App& app, Window& window, const TrayMenuSpec& spec) {
  auto pointer = app.cursor_position();
  if (!pointer) {
    QLOG_ERROR(kTarget, "tray-menu cursor_position failed: {}", pointer.error());
    return;
  }
  const int px = pointer.value().x, py = pointer.value().y;
  // The monitor under the pointer: the hidden menu window sits wherever it
  // was last, often on another monitor than the click.
  std::optional<MonitorArea> monitor;
  if (auto m = app.monitor_at(px, py))
    monitor =
        MonitorArea{double(m->x), double(m->y), double(m->width), double(m->height), m->scale};
  std::optional<Point> outer;
  if (auto size = window.outer_size()) outer = Point{size.value().width, size.value().height};
  Placement p = place_menu(px, py, monitor, outer, spec);
  // Remembered for fit_to_page, which needs to know the side when the page later asks for another
  // height. Relaxed is enough, as no other data is published through this flag.
  TRAY_MENU_ABOVE.store(p.above, std::memory_order_relaxed);
  if (auto moved = window.set_position(p.at.x, p.at.y); !moved)
    QLOG_ERROR(kTarget, "tray-menu set_position failed: {}", moved.error());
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
  // Time and generation are taken before the script is sent, so a touch that the script brings
  // about cannot look older than this showing.
  const int64_t show_ms = now_ms();
  const int64_t gen = TRAY_MENU_GEN.load(std::memory_order_acquire);
  w->eval(kFitScript, [](Result<void> ran) {
    if (!ran) QLOG_WARN(kTarget, "tray-menu fit eval dispatch failed: {}", ran.error());
  });
  App* a = &app;  // the application outlives every thread: the process ends by _exit
  // Waits on a thread of its own to keep the loop free. The spec is captured by value because the
  // caller's reference may be gone when the sleep ends.
  base::spawn_detached([a, spec, show_ms, gen] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStaleAfterMs));
    // A rebuild during the sleep raises the generation, say from 3 to 4, so passing both values
    // lets the check tell this showing's window from a newer one.
    if (!showing_is_stale(TRAY_WEBVIEW_TOUCH.load(std::memory_order_acquire), show_ms,
                          TRAY_MENU_GEN.load(std::memory_order_acquire), gen))
      return;
    QLOG_ERROR(kTarget,
               "tray-menu webview stale (no heartbeat since show at {}), recreating window",
               show_ms);
    recover_tray_menu_async(*a, spec);
  });
}

// Destroys the window if there is one, waits until its label is free, then builds it again. Each
// step on the window runs on the main loop while this thread blocks, so it belongs on a worker
// thread: on the main thread, the sleeps would hold up the very loop that has to do the work.
Result<void> recreate_tray_menu_sync(App& app, const TrayMenuSpec& spec) {
  const std::string label = spec.label;
  // No answer counts as "exists", so the old window is not skipped just because the loop was slow.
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
    // The window may not be gone as soon as destroy returns. The sleeps add up to one second (100
    // times 10 ms), plus the time the questions take; after that the build is tried regardless.
    for (int i = 0; i < 100; ++i) {
      if (!window_exists(app, label).value_or(true)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Shared: the loop may run the build after the wait below gave up.
  auto built = std::make_shared<Result<void>>(fail("the event loop did not answer"));
  app.run_on_main(
      [&app, spec, built] {
        auto made = build_tray_menu_window(app, spec, /*own_web_process=*/true);
        *built = made ? Result<void>() : Result<void>(fail(made.error()));
      },
      5000);
  if (!*built) return *built;
  // Raised only after a successful build, so watchdogs started for the old window can see that it
  // has been replaced.
  TRAY_MENU_GEN.fetch_add(1, std::memory_order_seq_cst);
  return {};
}

// Rebuilds and shows the menu at the pointer's position at that later moment, not where the
// original click was. It calls position_and_show_tray_menu directly, so no new watchdog starts and
// one recovery does not lead to another by itself.
void recover_tray_menu_async(App& app, const TrayMenuSpec& spec) {
  App* a = &app;
  base::spawn_detached([a, spec] {
    if (auto rebuilt = recreate_tray_menu_sync(*a, spec); !rebuilt) {
      QLOG_ERROR(kTarget, "tray-menu window recreate failed: {}", rebuilt.error());
      return;
    }
    QLOG_INFO(kTarget, "tray-menu window recreated after webview failure");
    std::string label = spec.label;
    a->run_on_main(
        [a, spec, label] {
          // Looked up again by label, since the window may have gone between the build and this
          // call.
          if (Window* w = a->window(label)) position_and_show_tray_menu(*a, *w, spec);
        },
        2000);
  });
}

Result<void> fit_to_page(App& app, const std::string& window, double width, double height) {
  // Recorded before anything can fail: the call itself shows that the page is running, even if the
  // resize does not work out.
  TRAY_WEBVIEW_TOUCH.store(now_ms(), std::memory_order_seq_cst);
  Window* win = app.window(window);
  if (!win) return fail("window `" + window + "` not found");
  // Size and position are read before the resize, because resize_move works from the old height.
  // The scale goes along since the requested height is in logical units.
  auto size = win->outer_size();
  if (!size) return fail(size.error());
  auto at = win->outer_position();
  if (!at) return fail(at.error());
  double s = win->scale_factor();
  if (auto resized = win->set_logical_size(width, height); !resized) return resized;
  const int oh = size.value().height;
  if (auto to = resize_move(TRAY_MENU_ABOVE.load(std::memory_order_relaxed), oh, at.value().x,
                            at.value().y, height, s)) {
    // Cannot fail: the window was there a moment ago on this same thread.
    (void)win->set_position(to->x, to->y);
  }
  return {};
}

}  // namespace quarrow::shell::tray_menu
