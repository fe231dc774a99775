// The command table and its dispatcher: one table, one argument decoder,
// served by every host (desktop shell, headless host).
//
// Threading: commands of kind Sync are run by the host on its event-loop
// thread, in arrival order, and reply before dispatch() returns. Async ones
// (list_drives) are run by the host on a worker thread; they too reply
// before dispatch() returns, on that thread. dispatch() itself may be called
// from several threads at once; the table must not change after the host
// starts serving.
//
// Results are nlohmann::ordered_json because children pages, rows and drive
// records have a fixed key order that the pages and the protocol show.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/app.h"
#include "commands/launcher.h"
#include "commands/states.h"

namespace quarrow::commands {

enum class CommandKind { Sync, Async };

// Who is calling: the page's window label ("main", "tray-menu"), empty for
// the headless host.
struct CallContext {
  std::string window;
};

// ok=true: `value` is the result; ok=false: `value` is the error string.
using Reply = std::function<void(bool ok, const nlohmann::ordered_json& value)>;
// A handler decodes its arguments with ArgReader (commands/args.h); an
// ArgError thrown from it becomes the rejection of the call.
using Handler =
    std::function<void(const nlohmann::json& args, const CallContext& ctx, Reply reply)>;

// What the desktop commands use from the platform; tests swap both.
struct Platform {
  std::shared_ptr<Launcher> launcher;  // null: the system launcher
  std::string drive_source;            // empty: the platform's default
};

class Dispatcher {
 public:
  // Registers every command of the table except the two tray-window ones,
  // which only the desktop shell can serve.
  Dispatcher(std::shared_ptr<AppHandle> app, std::shared_ptr<States> states,
             Platform platform = {});

  // Adds or replaces a command (the desktop shell adds the tray-window ones).
  void add(const std::string& name, CommandKind kind, Handler handler);

  bool has(const std::string& name) const;
  CommandKind kind(const std::string& name) const;  // Sync for unknown names

  // Decodes `args` (an object, or null for none) and runs the command. An
  // unknown name or a missing/ill-typed argument replies with an error and
  // runs nothing.
  void dispatch(const std::string& name, const nlohmann::json& args, const CallContext& ctx,
                const Reply& reply) const;

  const std::shared_ptr<States>& states() const { return states_; }
  const std::shared_ptr<AppHandle>& app() const { return app_; }

 private:
  struct Entry {
    CommandKind kind;
    Handler handler;
  };
  std::shared_ptr<AppHandle> app_;
  std::shared_ptr<States> states_;
  Platform platform_;
  std::map<std::string, Entry> table_;
};

}  // namespace quarrow::commands
