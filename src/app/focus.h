// Bringing a window to the front: the tray's left click, the tray menu's
// Preferences, and a second launch of the program all end here.
#pragma once

#include <string>

namespace quarrow::shell {
class App;
}

namespace quarrow::app {

// Main thread. Shows, unminimises and focuses the window with `label`, in
// that order; a missing window is logged at WARN ("brelt::focus") and
// nothing else happens. Under a window manager that refuses focus requests
// the window is at least shown.
void show_and_focus(shell::App& app, const std::string& label);

}  // namespace quarrow::app
