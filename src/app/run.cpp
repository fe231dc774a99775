// Start-up of the desktop application, in this order: the command line, the
// shell services (single-instance guard first), the managed states, the
// handlers, the configuration (built on its own 8 MiB-stack thread), then the
// application and its event loop.
//
// Threading: everything here runs on the main thread except the bodies of
// the bridge thread, the commands run on the command lane or their own
// threads (see commands/dispatcher.h), the heartbeat watchdog's queries, and
// the configuration thread. The process always ends through _exit: scan
// threads and the log writer are still running, and static destructors must
// not run under them.
#include "app/run.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/focus.h"
#include "app/heartbeat.h"
#include "app/tray_commands.h"
#include "base/logging.h"
#include "base/thread.h"
#include "commands/dispatcher.h"
#include "commands/launch_args.h"
#include "commands/paths.h"
#include "commands/scan_control.h"
#include "shell/shell.h"
#include "shell/tray_menu.h"

namespace quarrow::app {

namespace {

constexpr const char* kTarget = "brelt";
constexpr const char* kLogDirective = "brelt=info,frontend=info,brelt::scan=info";

// The command layer's view of the application. It exists before the shell's
// App (the dispatcher is built first), so events sent before the App is up
// are dropped, as they would be with no page listening.
class GuiAppHandle final : public commands::AppHandle {
 public:
  void attach(shell::App* app) { app_.store(app, std::memory_order_release); }

  void emit(const std::string& event, const nlohmann::json& payload) override {
    if (auto* a = app_.load(std::memory_order_acquire)) a->emit(event, payload);
  }
  void request_exit(int code) override {
    if (auto* a = app_.load(std::memory_order_acquire)) a->request_exit(code);
  }
  Result<std::string> documents_dir() override { return commands::default_documents_dir(); }
  std::optional<std::string> log_dir() override { return commands::default_log_dir(); }
  std::optional<std::string> executable_dir() override {
    return commands::running_executable_dir();
  }

 private:
  std::atomic<shell::App*> app_{nullptr};
};

[[noreturn]] void finish(int code) {
  // Bounded: the last lines ("app exit") should reach the file, but an exit
  // must not hang on a slow disk.
  base::logging::flush_for_tests(1000);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

struct ConfigJob {
  void (*adjust)(shell::AppConfig&) = nullptr;
  shell::AppConfig config;
  std::string error;
  bool ok = false;
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    auto config = shell::load_builtin_config();
    if (!config) {
      job->error = config.error();
      return nullptr;
    }
    job->config = std::move(config).value();
    if (job->adjust) job->adjust(job->config);
    job->ok = true;
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

// The configuration is parsed on a thread of its own with an 8 MiB stack,
// whatever the main thread's limit is.
shell::AppConfig build_config_context(void (*adjust)(shell::AppConfig&)) {
  ConfigJob job;
  job.adjust = adjust;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u << 20) != 0 ||
      pthread_create(&thread, &attr, build_config, &job) != 0)
    base::logging::fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.ok) {
    std::fprintf(stderr,
                 "quarrow: the generated configuration context failed during creation: %s\n",
                 job.error.c_str());
    std::fflush(stderr);
    _exit(101);
  }
  return std::move(job.config);
}

std::string exit_code_text(std::optional<int> code) {
  return code ? "Some(" + std::to_string(*code) + ")" : std::string("None");
}

heartbeat::MainWindow main_window_state(shell::App& app) {
  auto state = std::make_shared<std::atomic<int>>(static_cast<int>(heartbeat::MainWindow::Unknown));
  shell::App* a = &app;
  app.run_on_main(
      [a, state] {
        shell::Window* w = a->window("main");
        heartbeat::MainWindow v = !w                ? heartbeat::MainWindow::Missing
                                  : w->is_visible() ? heartbeat::MainWindow::Visible
                                                    : heartbeat::MainWindow::Hidden;
        state->store(static_cast<int>(v));
      },
      2000);
  return static_cast<heartbeat::MainWindow>(state->load());
}

}  // namespace

void run(int argc, char** argv, const Extensions& extensions) {
  // 1. The command line.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const commands::LaunchArgs launch = commands::parse_launch_args(args);

  // 2. Values shared with the handlers.
  auto smoke_on = std::make_shared<std::atomic<bool>>(launch.smoke.has_value());
  auto bridge_fired = std::make_shared<std::atomic<bool>>(false);
  auto heartbeat_ms = std::make_shared<std::atomic<uint64_t>>(0);
  auto heartbeat_lost = std::make_shared<std::atomic<bool>>(false);

  // 3. Shell services. The single-instance guard comes first so that a second
  // launch leaves before it builds anything. Self-check runs skip it: they are
  // unattended, may run side by side, and must not hand over to a desktop
  // instance.
  std::vector<std::string> full_argv(argv, argv + argc);
  std::unique_ptr<shell::InstanceGuard> guard;
  if (!smoke_on->load()) {
    bool handed_over = false;
    guard = shell::InstanceGuard::acquire("com.quarrow.app", full_argv, handed_over);
    if (handed_over) finish(0);
  }

  // 4. Managed states, in their fixed order.
  auto states = std::make_shared<commands::States>();
  states->smoke.on = smoke_on;
  states->heartbeat.last_ms = heartbeat_ms;
  states->exit_after_scan.on = launch.exit_after_scan;

  // 5. Handlers.
  auto app_handle = std::make_shared<GuiAppHandle>();
  auto dispatcher = std::make_shared<commands::Dispatcher>(app_handle, states);

  shell::Handlers handlers;
  handlers.setup = [=](shell::App& app) -> Result<void> {
    if (auto dir = app_handle->log_dir()) base::logging::init(*dir, kLogDirective, "quarrow");

    heartbeat::Watchdog watchdog;
    watchdog.heartbeat_ms = heartbeat_ms;
    watchdog.heartbeat_lost = heartbeat_lost;
    watchdog.scan_handle_held = [states] {
      std::lock_guard lock(states->scan.mu);
      return states->scan.handle != nullptr;
    };
    shell::App* a = &app;
    watchdog.main_window = [a] { return main_window_state(*a); };
    heartbeat::start(std::move(watchdog));

    if (!smoke_on->load()) {
      auto menu = shell::tray_menu::build_tray_menu_window(app, shell::tray_menu::kTrayMenuSpec);
      if (!menu) return fail(menu.error());
      if (app.icon_rgba().empty()) base::logging::fatal("缺少应用图标");
      shell::App::TrayOptions tray;
      tray.id = "main-tray";
      tray.tooltip = "Quarrow";
      tray.on_left_click = [](shell::App& app2) { show_and_focus(app2, "main"); };
      tray.on_right_click = [](shell::App& app2) { shell::tray_menu::show_tray_menu(app2); };
      return app.create_tray(tray);
    }
    return {};
  };

  handlers.close_requested = [smoke_on](shell::App&, shell::Window& w) {
    if (smoke_on->load()) return true;
    // Closing only hides: the application lives on in the tray.
    w.hide();
    return false;
  };

  const std::optional<std::string> bridge_path = launch.bridge_path();
  handlers.page_load = [=](shell::App&, shell::Window&, shell::PageLoad) {
    QLOG_INFO(kTarget, "on_page_load fired (autoscan bridge)");
    if (!bridge_path) return;
    if (bridge_fired->exchange(true)) return;
    std::string path = *bridge_path;
    base::spawn_detached([app_handle, states, path] {
      // A missing path is the page's to discover; the bridge drops the error.
      (void)commands::start_scan(app_handle, states, path);
    });
  };

  // Each command runs where its kind says: the tray-window ones here on the
  // event loop, the rest on the command lane in arrival order (the disk and
  // the tree must not freeze the window), list_drives on a thread of its
  // own. A reply may come from any of them; the shell settles the page's
  // promise on the event loop.
  handlers.command = [dispatcher](shell::App&, const std::string& window, const std::string& name,
                                  const nlohmann::json& cmd_args, Reply reply) {
    dispatcher->submit(name, cmd_args, commands::CallContext{window}, std::move(reply));
  };

  handlers.exit_requested = [](std::optional<int> code) {
    QLOG_INFO(kTarget, "app exit requested code={}", exit_code_text(code));
  };
  handlers.exited = [] { QLOG_INFO(kTarget, "app exit"); };
  handlers.second_instance = [](shell::App& app, const std::vector<std::string>&,
                                const std::string&) {
    QLOG_INFO(kTarget, "second instance started: bringing the main window to the front");
    show_and_focus(app, "main");
  };

  if (extensions.handlers) extensions.handlers(handlers);

  // 6. The configuration context.
  shell::AppConfig config = build_config_context(extensions.config);

  // 7. The application and its event loop.
  g_set_prgname(config.identity.main_binary_name.c_str());
  g_set_application_name(config.identity.product_name.c_str());
  // No argument parsing by GTK: the command line is ours alone.
  if (!gtk_init_check(nullptr, nullptr))
    base::logging::fatal("tevra 启动失败: cannot open the display");
  shell::App app(std::move(config), std::move(handlers), full_argv);
  app_handle->attach(&app);
  register_tray_commands(*dispatcher, app);
  auto code = app.run(std::move(guard));
  if (!code) base::logging::fatal("tevra 启动失败: " + code.error());
  finish(code.value());
}

}  // namespace quarrow::app
