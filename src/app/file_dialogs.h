// The main page's "Open scan…" and "Save scan…": the desktop's own file
// dialog, then open_scan or save_scan on the chosen path. The path never
// travels to the page and back, so a name that is not UTF-8 keeps its
// bytes. Desktop only: quarrow-host takes paths in its commands instead.
//
//   open_scan_dialog {title?, accept?, filter?}          → {epoch} | null
//   open_scan_dialog {compare: epoch, title?, …}         → set_compare's answer | null
//       (the chosen scan becomes the base the scan of `epoch` is compared with)
//   save_scan_dialog {epoch, name?, title?, accept?, filter?}
//                                                        → {path, bytes} | null
//
// null means the user cancelled. The texts come from the page, in the
// user's language; English stands in for any left out.
#pragma once

#include <memory>

namespace quarrow::commands {
class AppHandle;
class Dispatcher;
struct States;
}  // namespace quarrow::commands
namespace quarrow::shell {
class App;
}

namespace quarrow::app {

// Adds both to the table. `app` must outlive the dispatcher's serving.
void register_file_dialog_commands(commands::Dispatcher& dispatcher, shell::App& app,
                                   std::shared_ptr<commands::AppHandle> handle,
                                   std::shared_ptr<commands::States> states);

}  // namespace quarrow::app
