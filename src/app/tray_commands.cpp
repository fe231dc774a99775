/*
 * Connects the tray menu's page to the shell: one handler fits the calling window to the size the
 * page measured, the other hides that window and then acts on the chosen item. Each answers
 * through reply, with null unless the fitting fails.
 */
#include "app/tray_commands.h"

#include "app/focus.h"
#include "commands/args.h"
#include "commands/dispatcher.h"
#include "shell/shell.h"
#include "shell/tray_menu.h"

namespace quarrow::app {

void register_tray_commands(commands::Dispatcher& dispatcher, shell::App& app) {
  using commands::ArgReader;
  using commands::CallContext;
  using commands::CommandKind;
  using nlohmann::json;
  // The handlers run after this function has returned, so they copy this pointer rather than refer
  // to its locals.
  shell::App* a = &app;

  dispatcher.add("resize_tray_menu", CommandKind::Sync,
                 [a](const json& args, const CallContext& ctx, Reply reply) {
                   ArgReader r("resize_tray_menu", args);
                   double w = r.number("width");
                   double h = r.number("height");
                   auto fitted = shell::tray_menu::fit_to_page(*a, ctx.window, w, h);
                   if (!fitted) return reply(fitted.failure());
                   reply(nullptr);
                 });

  dispatcher.add("tray_menu_action", CommandKind::Sync,
                 [a](const json& args, const CallContext& ctx, Reply reply) {
                   std::string action = ArgReader("tray_menu_action", args).str("action");
                   if (shell::Window* win = a->window(ctx.window)) win->hide();
                   // An action other than these two is no error: the menu is already hidden and
                   // the page still gets null.
                   if (action == "quit") {
                     a->request_exit(0);
                   } else if (action == "prefs") {
                     show_and_focus(*a, "main");
                     a->emit("open-settings", nullptr);
                   }
                   reply(nullptr);
                 });
}

}  // namespace quarrow::app
