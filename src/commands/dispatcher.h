// The command table and its dispatcher: one table, one argument decoder,
// served by every host (desktop shell, headless host).
//
// Threading: commands of kind Sync are run by the host on its event-loop
// thread, in arrival order, and reply before dispatch() returns. Async ones
// (list_drives) reply later from another thread; the host must accept a
// reply from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/app.h"
#include "commands/states.h"

namespace quarrow::commands {

enum class CommandKind { Sync, Async };

// Who is calling: the page's window label ("main", "tray-menu"), empty for
// the headless host.
struct CallContext {
  std::string window;
};

// ok=true: `value` is the result; ok=false: `value` is the error string.
using Reply = std::function<void(bool ok, const nlohmann::json& value)>;
using Handler =
    std::function<void(const nlohmann::json& args, const CallContext& ctx, Reply reply)>;

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<AppHandle> app, std::shared_ptr<States> states);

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
  std::map<std::string, Entry> table_;
};

}  // namespace quarrow::commands
