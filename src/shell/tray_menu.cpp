/*
 * Placement and resize arithmetic for the menu, plus the clock and atomics behind the stale check;
 * the `above` that place_menu returns decides which edge resize_move holds still.
 */
#include "shell/tray_menu.h"

#include <chrono>
#include <cmath>

namespace quarrow::shell::tray_menu {

std::atomic<int64_t> TRAY_MENU_GEN{0};
std::atomic<int64_t> TRAY_WEBVIEW_TOUCH{0};
std::atomic<bool> TRAY_MENU_ABOVE{false};

int64_t now_ms() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

Placement place_menu(double px, double py, const std::optional<MonitorArea>& monitor,
                     const std::optional<Point>& outer, const TrayMenuSpec& spec) {
  double x = px, y = py;
  bool above = false;
  if (monitor) {
    const double s = monitor->scale;
    double w = outer ? outer->x : std::trunc(s * spec.width);
    double h = outer ? outer->y : std::trunc(s * spec.height);
    double bottom = monitor->y + monitor->height;
    double right = monitor->x + monitor->width;
    // At scale 1 on a 1080 px monitor at y 0, the limit is 1032: a 108 px menu at y 1000 would
    // reach 1108, so it opens at 1000 - 108 - 8 = 884.
    if (y + h > bottom - 48.0 * s) {
      y = y - h - 8.0;
      above = true;
    }
    if (x + w > right) x = right - w - 4.0;
  }
  return {{static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y))}, above};
}

std::optional<Point> keep_bottom_edge(int outer_height, int x0, int y0, double h, double scale) {
  double target = h * scale;
  if (std::fabs(outer_height - target) <= 0.5) return std::nullopt;
  // Growing from 108 to 140 px at y0 884 gives 884 + 108 - 140 = 852, so the bottom stays at 992.
  return Point{x0, static_cast<int>(std::trunc(y0 + outer_height - target))};
}

std::optional<Point> resize_move(bool above, int outer_height, int x0, int y0, double h,
                                 double scale) {
  if (!above) return std::nullopt;
  return keep_bottom_edge(outer_height, x0, y0, h, scale);
}

bool showing_is_stale(int64_t touch_ms, int64_t show_ms, int64_t gen_now, int64_t gen_at_show) {
  // A touch in the same millisecond as the showing counts as an answer; a changed generation means
  // the window was already rebuilt.
  return touch_ms < show_ms && gen_now == gen_at_show;
}

}  // namespace quarrow::shell::tray_menu
