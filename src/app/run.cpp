// Start-up of the desktop application, in this order: the command line, the
// shell services (single-instance guard first), the serving core with the
// managed states, the handlers, the configuration (built on its own 8 MiB-
// stack thread), then the application and its event loop.
//
// Threading: everything here runs on the main thread except the bodies of
// the bridge thread, the commands run on the command lane or their own
// threads (see commands/server.h), the heartbeat watchdog's queries, and
// the configuration thread. The process always ends through _exit
// (base::logging::exit_process): scan threads and the log writer are still
// running, and static destructors must not run under them.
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
#include "commands/launch_args.h"
#include "commands/paths.h"
#include "commands/server.h"
#include "shell/drop.h"
#include "shell/shell.h"
#include "shell/tray_menu.h"

namespace quarrow::app {

namespace {

constexpr const char* kTarget = "brelt";

// The command layer's view of the application. It exists before the shell's
// App (the serving core is built first), so events sent before the App is up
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
  const bool smoke = launch.smoke.has_value();

  // 2. Shell services. The single-instance guard comes first so that a second
  // launch leaves before it builds anything. Self-check runs skip it: they are
  // unattended, may run side by side, and must not hand over to a desktop
  // instance.
  std::vector<std::string> full_argv(argv, argv + argc);
  std::unique_ptr<shell::InstanceGuard> guard;
  if (!smoke) {
    bool handed_over = false;
    guard = shell::InstanceGuard::acquire("com.quarrow.app", full_argv, handed_over);
    if (handed_over) base::logging::exit_process(0);
  }

  // 3. The serving core and its managed states, shared with quarrow-host.
  auto app_handle = std::make_shared<GuiAppHandle>();
  auto server = std::make_shared<commands::Server>(app_handle, launch);
  const std::shared_ptr<commands::States> states = server->states();

  // 4. Handlers.
  shell::Handlers handlers;
  handlers.setup = [server, states, smoke](shell::App& app) -> Result<void> {
    server->start_logging();

    heartbeat::Watchdog watchdog;
    watchdog.heartbeat_ms = states->heartbeat.last_ms;
    watchdog.heartbeat_lost = std::make_shared<std::atomic<bool>>(false);
    watchdog.scan_handle_held = [states] {
      std::lock_guard lock(states->scan.mu);
      return states->scan.handle != nullptr;
    };
    shell::App* a = &app;
    watchdog.main_window = [a] { return main_window_state(*a); };
    heartbeat::start(std::move(watchdog));

    if (!smoke) {
      auto menu = shell::tray_menu::build_tray_menu_window(app, shell::tray_menu::kTrayMenuSpec);
      if (!menu) return fail(menu.error());
      if (app.icons().empty()) base::logging::fatal("缺少应用图标");
      shell::App::TrayOptions tray;
      tray.id = "main-tray";
      tray.tooltip = "Quarrow";
      tray.on_left_click = [](shell::App& app2) { show_and_focus(app2, "main"); };
      tray.on_right_click = [](shell::App& app2) { shell::tray_menu::show_tray_menu(app2); };
      return app.create_tray(tray);
    }
    return {};
  };

  handlers.close_requested = [smoke](shell::App& app, shell::Window& w) {
    if (smoke) return true;
    w.hide();
    if (w.label() != "main") return false;  // the tray menu only ever hides
    // With a tray icon the application lives on in the tray, and the page
    // may say so once. Without one nothing could bring the window back: a
    // closed window then means the user is done, and the program quits.
    if (app.tray_icon_shown()) {
      QLOG_INFO(kTarget, "main window closed: running on in the tray");
      w.emit("closed_to_tray", nullptr);
    } else {
      QLOG_INFO(kTarget, "main window closed and no tray icon is shown: quitting");
      app.request_exit(0);
    }
    return false;
  };

  handlers.page_load = [server](shell::App&, shell::Window&, shell::PageLoad) {
    QLOG_INFO(kTarget, "on_page_load fired (autoscan bridge)");
    server->start_bridge();
  };

  // The serving core checks the window's grants and runs each command where
  // its kind says: the tray-window ones here on the event loop, the rest on
  // the command lane in arrival order (the disk and the tree must not freeze
  // the window), list_drives on a thread of its own. A reply may come from
  // any of them; the shell settles the page's promise on the event loop.
  handlers.command = [server](shell::App&, const std::string& window, const std::string& name,
                              const nlohmann::json& cmd_args, Reply reply) {
    server->submit(name, cmd_args, commands::CallContext{window}, std::move(reply));
  };

  // A folder dropped onto a window is scanned as if its path had been typed
  // into that window's address field: the window's own start_scan through
  // the serving core, so the window's grants and the command's checks apply,
  // and a name that is not UTF-8 keeps its bytes. Files alone scan nothing
  // (their folder may be the whole home folder, which nobody asked for);
  // the page says so, and shows a refused start as it shows a typed one.
  handlers.file_drop = [server](shell::App& app, shell::Window& window,
                                const std::vector<std::string>& paths) {
    const std::string label = window.label();
    auto folder = shell::drop::first_folder(paths);
    if (!folder) {
      QLOG_INFO(kTarget, "drop onto window `{}` holds no folder", label);
      window.emit("file_drop", {{"refused", "no_folder"}});
      return;
    }
    QLOG_INFO(kTarget, "folder dropped onto window `{}`: {}", label, *folder);
    shell::App* a = &app;  // the application outlives every reply: the process ends by _exit
    server->submit("start_scan", {{"path", *folder}}, commands::CallContext{label},
                   [a, label](const Result<nlohmann::ordered_json>& started) {
                     if (started) return;
                     a->post([a, label, error = started.error()] {
                       if (shell::Window* w = a->window(label))
                         w->emit("file_drop", {{"error", error}});
                     });
                   });
  };

  handlers.exit_requested = [](std::optional<int> code) {
    QLOG_INFO(kTarget, "app exit requested code={}", exit_code_text(code));
  };
  handlers.exited = [] { QLOG_INFO(kTarget, "app exit"); };
  handlers.second_instance = [server](shell::App& app, const std::vector<std::string>& second_argv,
                                      const std::string& cwd) {
    QLOG_INFO(kTarget, "second instance started: bringing the main window to the front");
    show_and_focus(app, "main");
    // "Open With" in a file manager while the program runs in the tray: the
    // path it was given is scanned here, taken from the launch's own folder.
    const std::vector<std::string> rest(second_argv.begin() + (second_argv.empty() ? 0 : 1),
                                        second_argv.end());
    const commands::LaunchArgs handed = commands::parse_launch_args(rest);
    if (!handed.autoscan) return;
    std::string path = *handed.autoscan;
    if (!path.starts_with('/') && !cwd.empty()) path = cwd + "/" + path;
    server->scan_handed_over(commands::launch_folder(path));
  };

  if (extensions.handlers) extensions.handlers(handlers);

  // 5. The configuration context.
  shell::AppConfig config = build_config_context(extensions.config);
  server->grant(config.commands);

  // 6. The application and its event loop.
  // The program's name for the desktop is the application id: GTK hands it
  // to Wayland as the app id and to X11 as the window class, and the shell
  // finds the desktop entry (com.quarrow.app.desktop) and its icon by it.
  g_set_prgname(config.identity.identifier.c_str());
  g_set_application_name(config.identity.product_name.c_str());
  // No argument parsing by GTK: the command line is ours alone.
  if (!gtk_init_check(nullptr, nullptr))
    base::logging::fatal("tevra 启动失败: cannot open the display");
  shell::App app(std::move(config), std::move(handlers), full_argv);
  app_handle->attach(&app);
  register_tray_commands(server->table(), app);
  auto code = app.run(std::move(guard));
  if (!code) base::logging::fatal("tevra 启动失败: " + code.error());
  base::logging::exit_process(code.value());
}

}  // namespace quarrow::app
