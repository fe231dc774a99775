// The tray-menu page's two commands: resize_tray_menu (the page fits its
// window to its content) and tray_menu_action (a menu item was chosen).
// Both touch windows, so they run on the event loop (CommandKind::Sync), and
// only the desktop application serves them: quarrow-host has no window.
#pragma once

namespace quarrow::commands {
class Dispatcher;
}
namespace quarrow::shell {
class App;
}

namespace quarrow::app {

// Adds both to the table. `app` must outlive the dispatcher's serving.
void register_tray_commands(commands::Dispatcher& dispatcher, shell::App& app);

}  // namespace quarrow::app
