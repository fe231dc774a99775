// The command table and its dispatcher: one table, one argument decoder,
// served by every host (desktop shell, headless host).
//
// Threading: a host hands every page call to submit(), on its event-loop
// thread, in arrival order. submit() runs the command by its kind:
// - Lane (every command that touches the disk, the tree or the scan states):
//   on the command lane (commands/lane.h), one after another in arrival
//   order, so the event loop never waits for a listing or an export. A new
//   page command belongs here unless it touches windows: only then does it
//   keep its order among the page's other calls.
// - Sync: inline on the event loop, before submit() returns. For what
//   touches windows (the tray-window commands), and for scan_heartbeat,
//   which stamps the page's sign of life as it arrives rather than when the
//   lane gets to it (behind a 15 s listing it would look like a dead page).
// - Async (list_drives): on a thread of its own; it may answer out of order.
// Replies come from the thread that ran the command; the host carries them
// to wherever it answers from. dispatch() runs a command inline on the
// calling thread whatever its kind (the lane's own task, and tests). Both may
// be called from several threads at once; the table must not change after
// the host starts serving.
//
// Results are nlohmann::ordered_json (base/reply.h) because children pages,
// rows and drive records have a fixed key order that the pages and the
// protocol show.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/reply.h"
#include "commands/app.h"
#include "commands/lane.h"
#include "commands/launcher.h"
#include "commands/states.h"

namespace quarrow::commands {

enum class CommandKind { Sync, Lane, Async };

// smoke_done's answer outside the self-check mode, where it ends nothing.
inline constexpr const char* SMOKE_DONE_REFUSED = "smoke_done refused: not in self-check mode";

// scan_handed_over's answer for an offer that was taken, or replaced by a
// later one.
inline constexpr const char* HAND_OVER_GONE = "hand-over no longer offered";

// Who is calling: the page's window label ("main", "tray-menu"), empty for
// the headless host.
struct CallContext {
  std::string window;
};

// A handler answers through its Reply (base/reply.h) and decodes its arguments with ArgReader
// (commands/args.h); an ArgError thrown from it becomes the rejection of the call.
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
  CommandKind kind(const std::string& name) const;  // Lane for unknown names

  // Decodes `args` (an object, or null for none) and runs the command on
  // this thread. An unknown name or a missing/ill-typed argument replies
  // with an error and runs nothing; so does any other exception.
  void dispatch(const std::string& name, const nlohmann::json& args, const CallContext& ctx,
                const Reply& reply) const;

  // Runs the command where its kind says (see the top of this file). An
  // unknown name is refused from the lane, so that its reply keeps its place
  // among the others.
  void submit(const std::string& name, nlohmann::json args, const CallContext& ctx,
              Reply reply) const;

  // The lane behind submit(); a host posts its own replies to refused lines
  // there so that they too come in request order.
  CommandLane& lane() const { return *lane_; }

  // Returns once every command submitted before the call has finished (the
  // lane and the Async threads). Not from a lane task.
  void wait_idle() const;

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
  std::shared_ptr<Activity> async_ = std::make_shared<Activity>();  // live Async calls
  std::unique_ptr<CommandLane> lane_ = std::make_unique<CommandLane>();
};

}  // namespace quarrow::commands
