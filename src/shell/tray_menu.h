// The tray menu: a borderless, transparent webview window ("tray-menu") that
// opens at the pointer on a right click of the tray icon, fits itself to its
// page, and is rebuilt when its page stops answering.
//
// Threading: show_tray_menu, position_and_show_tray_menu,
// build_tray_menu_window and fit_to_page run on the main thread.
// Each showing starts one watchdog thread; a stale showing starts one
// recovery thread, which drives the main loop through App::run_on_main and
// must never be the main thread itself (it waits for the loop). The only
// state shared with those threads is the two atomics below, no lock.
//
// The placement and resize arithmetic is plain code (tray_menu.cpp, GTK-free
// and unit-tested); the window work is gtk_tray_menu.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace quarrow::shell {
class App;
class Window;
}  // namespace quarrow::shell

namespace quarrow::shell::tray_menu {

struct TrayMenuSpec {
  const char* label = "tray-menu";
  const char* url = "tray_menu.html?v=2";
  const char* title = "QuarrowTrayMenu";
  double width = 210.0;   // logical pixels
  double height = 108.0;  // logical pixels
};
inline constexpr TrayMenuSpec kTrayMenuSpec{};

// Generation of the tray-menu window: +1 (seq_cst) per rebuild.
extern std::atomic<int64_t> TRAY_MENU_GEN;
// Last resize_tray_menu call, ms since the Unix epoch: the page's heartbeat.
extern std::atomic<int64_t> TRAY_WEBVIEW_TOUCH;
// Whether the last placement opened the menu above the pointer. The page's
// fit then keeps the bottom edge (8 px above the pointer); a menu below the
// pointer keeps its top-left corner at the pointer instead.
extern std::atomic<bool> TRAY_MENU_ABOVE;

inline constexpr const char* kTarget = "brelt::tray_menu";
inline constexpr const char* kFitScript = "window.__qxTrayFit && window.__qxTrayFit();";
inline constexpr int kStaleAfterMs = 3000;

// Milliseconds since the Unix epoch; 0 when the clock reads before it.
int64_t now_ms();

// ---- arithmetic (physical pixels) ----------------------------------------

struct MonitorArea {
  double x, y, width, height, scale;
};
struct Point {
  int x, y;
};

// Where the menu's top-left corner goes for a pointer at (px, py), and
// whether that is above the pointer. The menu opens below-right of the
// pointer, above it when it would come within 48 logical pixels of the
// monitor's bottom (a task bar), and is pulled left to stay 4 pixels inside
// the right edge. `monitor` is the monitor under the pointer; `outer` is the
// window's outer size when known, otherwise the spec's size at the monitor's
// scale.
struct Placement {
  Point at;
  bool above = false;
};
Placement place_menu(double px, double py, const std::optional<MonitorArea>& monitor,
                     const std::optional<Point>& outer, const TrayMenuSpec& spec = kTrayMenuSpec);

// After resizing to logical height `h`: the window's new top-left so that its
// bottom edge stays where it was; nothing when the height did not change by
// more than half a pixel.
std::optional<Point> keep_bottom_edge(int outer_height, int x0, int y0, double h, double scale);

// The move that goes with a resize of a menu placed `above` the pointer or
// below it: above, the bottom edge stays (keep_bottom_edge); below, the
// top-left corner stays at the pointer, so nothing moves.
std::optional<Point> resize_move(bool above, int outer_height, int x0, int y0, double h,
                                 double scale);

// The watchdog's verdict for one showing: rebuild only when the page has not
// called resize_tray_menu since the showing and no rebuild happened since.
bool showing_is_stale(int64_t touch_ms, int64_t show_ms, int64_t gen_now, int64_t gen_at_show);

// ---- window work (shell build only) --------------------------------------

// Builds the hidden window, or the shell's error text. It shares the main
// page's web process, except when it is rebuilt because its page stopped
// answering: that process may be the one that is stuck.
Result<quarrow::shell::Window*> build_tray_menu_window(quarrow::shell::App& app,
                                                       const TrayMenuSpec& spec,
                                                       bool own_web_process = false);
void show_tray_menu(quarrow::shell::App& app, const TrayMenuSpec& spec = kTrayMenuSpec);
void position_and_show_tray_menu(quarrow::shell::App& app, quarrow::shell::Window& window,
                                 const TrayMenuSpec& spec = kTrayMenuSpec);
// Not on the main thread (see the threading note above).
Result<void> recreate_tray_menu_sync(quarrow::shell::App& app, const TrayMenuSpec& spec);
void recover_tray_menu_async(quarrow::shell::App& app, const TrayMenuSpec& spec);

// The page's resize_tray_menu: the call itself is the page's sign of life,
// whatever follows. Resizes the window labelled `window` to `width`×`height`
// logical pixels and moves it as resize_move says. The error text when the
// window is gone or refuses the size.
Result<void> fit_to_page(quarrow::shell::App& app, const std::string& window, double width,
                         double height);

}  // namespace quarrow::shell::tray_menu
