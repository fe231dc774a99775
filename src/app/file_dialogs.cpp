/*
 * Registers two commands that take the same route. The handler reads the arguments into a
 * FileChoice and shows the dialog on the window the call came from; the callback answers null when
 * no path was chosen, or moves the path to a detached thread that runs the command and replies.
 * The closures hold the shared pointers and the reply by value, so these stay valid after the
 * handler has returned.
 */
#include "app/file_dialogs.h"

#include <optional>
#include <string>
#include <utility>

#include "base/logging.h"
#include "base/thread.h"
#include "commands/args.h"
#include "commands/compare.h"
#include "commands/dispatcher.h"
#include "commands/saved_scan.h"
#include "scanner/text.h"
#include "shell/shell.h"

namespace quarrow::app {

namespace {

constexpr const char* kTarget = "brelt::commands";

// An empty text counts as left out: a title of "" shows the fallback, just as a missing one does.
std::string text_or(const commands::ArgReader& args, const char* key, const char* fallback) {
  auto v = args.opt_str(key);
  return v && !v->empty() ? *v : fallback;
}

// What both dialogs offer to pick from: the forms of a saved scan first,
// then anything (a saved scan is told by its content, whatever its name).
void add_filters(shell::Window::FileChoice& choice, std::string scans) {
  choice.filters.push_back(
      {std::move(scans), {"*.json", "*.json.gz", "*.json.zst", "*.gz", "*.zst", "*.ncdu"}});
  choice.filters.push_back({"*", {"*"}});
}

}  // namespace

void register_file_dialog_commands(commands::Dispatcher& dispatcher, shell::App& app,
                                   std::shared_ptr<commands::AppHandle> handle,
                                   std::shared_ptr<commands::States> states) {
  using commands::ArgReader;
  using commands::CallContext;
  using commands::CommandKind;
  using nlohmann::json;
  // The closures copy this plain pointer, which keeps nothing alive, unlike the shared `handle`
  // and `states`.
  shell::App* a = &app;

  dispatcher.add(
      "open_scan_dialog", CommandKind::Sync,
      [a, handle, states](const json& args, const CallContext& ctx, Reply reply) {
        ArgReader r("open_scan_dialog", args);
        // With `compare`, the chosen scan becomes the base the scan
        // of that epoch is compared with, instead of the scan shown.
        std::optional<uint64_t> compare;
        // The order of these tests matters: operator[] on a const json needs an object that holds
        // the key. Null means a plain open; {"compare": 7} gives 7, and anything else is left for
        // u64 to take or reject.
        if (args.is_object() && args.contains("compare") && !args["compare"].is_null()) {
          compare = r.u64("compare");
        }
        shell::Window::FileChoice choice;
        choice.title = text_or(r, "title", "Open scan");
        choice.accept = text_or(r, "accept", "Open");
        add_filters(choice, text_or(r, "filter", "Saved scans"));
        shell::Window* w = a->window(ctx.window);
        // With no window under the caller's label there is nothing to show the dialog on, and the
        // page gets the same null as for a cancel.
        if (!w) return reply(nullptr);
        w->choose_file(choice, [handle, states, reply, compare](std::optional<std::string> path) {
          if (!path) return reply(nullptr);
          // Only the log gets the lossy form; the command below receives the path's own bytes.
          QLOG_INFO(kTarget, "open_scan_dialog chose {}", scanner::lossy_utf8(*path));
          // Read off the event loop, as open_scan is from the page.
          base::spawn_detached([handle, states, reply, compare, path = std::move(*path)] {
            // json holds the path's bytes as they are; invalid UTF-8 would matter only if this
            // object were dumped strictly.
            if (compare) {
              return reply(commands::set_compare(*states, *compare, json{{"file", path}}));
            }
            reply(commands::open_scan(handle, states, path));
          });
        });
      });

  dispatcher.add(
      "save_scan_dialog", CommandKind::Sync,
      [a, handle, states](const json& args, const CallContext& ctx, Reply reply) {
        ArgReader r("save_scan_dialog", args);
        // Read before the dialog opens, so a bad epoch rejects the call without asking the user
        // anything, and the scan to save is settled however long the dialog stays up.
        const uint64_t epoch = r.u64("epoch");
        shell::Window::FileChoice choice;
        choice.save = true;
        choice.title = text_or(r, "title", "Save scan");
        choice.accept = text_or(r, "accept", "Save");
        choice.suggested_name = text_or(r, "name", "scan.json");
        add_filters(choice, text_or(r, "filter", "Saved scans"));
        shell::Window* w = a->window(ctx.window);
        if (!w) return reply(nullptr);
        w->choose_file(choice, [handle, states, reply, epoch](std::optional<std::string> path) {
          if (!path) return reply(nullptr);
          // Logged before the move below takes the string out of `path`.
          QLOG_INFO(kTarget, "save_scan_dialog chose {}", scanner::lossy_utf8(*path));
          base::spawn_detached([handle, states, reply, epoch, path = std::move(*path)] {
            reply(commands::save_scan(handle, states, epoch, path));
          });
        });
      });
}

}  // namespace quarrow::app
