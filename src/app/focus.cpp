/*
 * Looks the window up by label on every call and keeps no pointer to it between calls.
 */
#include "app/focus.h"

#include "base/logging.h"
#include "shell/shell.h"

namespace quarrow::app {

void show_and_focus(shell::App& app, const std::string& label) {
  shell::Window* w = app.window(label);
  if (!w) {
    QLOG_WARN("brelt::focus", "focus: window `{}` not found", label);
    return;
  }
  w->show();
  w->unminimize();
  w->focus();
}

}  // namespace quarrow::app
