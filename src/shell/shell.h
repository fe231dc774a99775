// Quarrow's desktop shell: the event loop, webview windows, the command
// bridge, events to pages, the asset server, page-side services, folders
// dropped onto a window, the tray icon and the single-instance guard. This
// header is the whole contract; the GTK/WebKitGTK backend lives in the
// gtk_*.cpp files beside it, and another platform would be another set of
// files behind the same declarations.
//
// Threading: the thread that calls App::run() owns every window. Window
// methods and App::window()/create_window() are for that thread only (the
// "main thread"). emit(), request_exit(), post() and run_on_main() may be
// called from any thread. Window pointers are valid until the window is
// destroyed; look them up again by label after yielding to the loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/reply.h"
#include "base/result.h"
#include "shell/config.h"

namespace quarrow::shell {

// A page call is settled through a Reply (base/reply.h): an error makes the
// page's promise reject with its text. From any thread; the first one counts.

// Physical pixels.
struct Position {
  int x, y;
};
struct Size {
  int width, height;
};

struct Monitor {
  int x, y, width, height;  // physical pixels
  double scale;
};

class App;

class Window {
 public:
  const std::string& label() const;

  void show();
  void hide();
  void minimize();
  void unminimize();
  void focus();
  void toggle_maximize();
  bool is_maximized() const;
  bool is_visible() const;
  void start_dragging();
  // A close request: goes through the app's close handler, which may keep
  // the window (hide it) instead.
  void request_close();
  // Destroys the window at the next turn of the loop; false when it is gone
  // already.
  bool destroy();

  // Geometry in physical pixels; the error text when the window is gone or
  // refuses the size.
  Result<Position> outer_position() const;
  Result<Size> outer_size() const;
  Result<void> set_position(int x, int y);
  Result<void> set_logical_size(double width, double height);
  double scale_factor() const;
  std::optional<Monitor> current_monitor() const;

  // Asks the user for a file with the desktop's own dialog (the file
  // chooser portal where there is one), modal to this window. `done` hears
  // the chosen path as on-disk bytes, or nothing when the user cancelled or
  // the window is gone. A save dialog asks before replacing a file.
  struct FileChoice {
    bool save = false;
    std::string title;
    std::string accept;  // the accepting button's label
    std::string suggested_name;
    // name → glob patterns ("*.json.gz"), in the order shown; the first is
    // chosen at first
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  };
  void choose_file(const FileChoice& choice, std::function<void(std::optional<std::string>)> done);

  // Runs `script` in the page; `done` hears whether it ran (its value is not
  // wanted back).
  void eval(const std::string& script, std::function<void(Result<void>)> done = {});
  // Sends one event to this page only.
  void emit(const std::string& event, const nlohmann::json& payload);

  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  ~Window();
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The two page-load notifications of a webview.
enum class PageLoad { Started, Finished };

struct Handlers {
  // Once, on the main thread, after the configured windows exist and before
  // the loop runs. An error fails start-up.
  std::function<Result<void>(App&)> setup;
  // A window was asked to close; return true to let it close.
  std::function<bool(App&, Window&)> close_requested;
  // A page started or finished loading (both are notified).
  std::function<void(App&, Window&, PageLoad)> page_load;
  // A program command from a page of the app's origin.
  std::function<void(App&, const std::string& window, const std::string& command,
                     const nlohmann::json& args, Reply reply)>
      command;
  // Local paths dropped onto a window that takes drops (its file_drop
  // setting), in the order given, as on-disk bytes; empty when nothing local
  // was dropped.
  std::function<void(App&, Window&, const std::vector<std::string>& paths)> file_drop;
  // Run events: exit requested (code or none), then exit.
  std::function<void(std::optional<int> code)> exit_requested;
  std::function<void()> exited;
  // A second launch handed over its arguments (program name first) and its
  // working folder (nothing when it was gone), byte for byte. Its paths are
  // absolute already: the launch resolved them itself.
  std::function<void(App&, const std::vector<std::string>& argv,
                     const std::optional<std::string>& cwd)>
      second_instance;
};

// The single-instance guard, taken before anything else starts. `acquire`
// either returns a guard (this process is the first) or hands `argv` and
// `cwd` to the running instance and returns nothing, saying in `handed` how
// that went; the caller then leaves. When the guard folder cannot be used
// safely the process runs unguarded (logged): nothing, and `handed` First.
class InstanceGuard {
 public:
  enum class HandOver {
    First,       // no running instance: this process is the first (or unguarded)
    Delivered,   // the running instance took the arguments
    Busy,        // it serves kMaxPeers launches already and turned this one away
    Unanswered,  // it took the connection but gave no answer (stuck or refused)
  };
  // What the running instance takes from one launch: a message of at most
  // kMaxMessage bytes, whole within kPeerSeconds of connecting, from at
  // most kMaxPeers launches at once.
  static constexpr size_t kMaxMessage = size_t{256} * 1024;
  static constexpr unsigned kPeerSeconds = 5;
  static constexpr size_t kMaxPeers = 8;

  static std::unique_ptr<InstanceGuard> acquire(const std::string& identifier,
                                                const std::vector<std::string>& argv,
                                                const std::optional<std::string>& cwd,
                                                HandOver& handed);

  using Receiver = std::function<void(const std::vector<std::string>& argv,
                                      const std::optional<std::string>& cwd)>;
  // Starts taking hand-overs on the default main context; each one reaches
  // `receive` there. Called once, on the thread that runs that context.
  void listen(Receiver receive);

  ~InstanceGuard();
  struct Impl;
  std::unique_ptr<Impl> impl;
};

class App {
 public:
  App(AppConfig config, Handlers handlers, std::vector<std::string> argv);
  ~App();

  // Builds the configured windows, runs setup and the event loop. The exit
  // code, or the error that failed start-up (a window, the setup handler).
  Result<int> run(std::unique_ptr<InstanceGuard> guard);

  const AppConfig& config() const;

  // Main thread only.
  Window* window(const std::string& label);
  Result<Window*> create_window(const WindowSpec& spec);
  std::vector<Window*> windows();
  // The pointer's position on the screen in physical pixels.
  Result<Position> cursor_position();
  // The monitor that holds a point given in physical pixels (as
  // cursor_position returns it); nothing when no monitor does.
  std::optional<Monitor> monitor_at(int x, int y);

  // Any thread.
  void emit(const std::string& event, const nlohmann::json& payload);
  void request_exit(std::optional<int> code);
  void post(std::function<void()> fn);
  // Runs `fn` on the main thread and waits up to `timeout_ms`; false on
  // timeout (fn may still run later). Called on the main thread, runs inline.
  bool run_on_main(std::function<void()> fn, int timeout_ms);
  bool on_main_thread() const;

  // Replaces the process with a fresh start of the same executable and
  // arguments (after an update installed a new one).
  void relaunch();

  // Tray icon over StatusNotifierItem. Clicks arrive on the main thread.
  struct TrayOptions {
    std::string id, title, tooltip;
    std::function<void(App&)> on_left_click;
    std::function<void(App&)> on_right_click;
  };
  Result<void> create_tray(const TrayOptions& options);
  // Whether a StatusNotifierWatcher has taken the tray icon, so that a panel
  // shows it (main thread). A stock GNOME session has no watcher: without
  // one a hidden window could not be brought back.
  bool tray_icon_shown() const;

  // The application icon in every embedded size, smallest first: size×size
  // straight-alpha RGBA each. Empty when the embedded data is unreadable.
  struct IconImage {
    int size = 0;
    std::vector<unsigned char> rgba;
  };
  const std::vector<IconImage>& icons() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarrow::shell
