// Start-up of the desktop application, in this order: the command line
// (--help, --version and usage errors answered at once, relative paths made
// absolute, the display checked), the shell services (single-instance guard
// first), the serving core with the managed states, the handlers, the
// configuration (built on its own 8 MiB-stack thread), then the application
// and its event loop.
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
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/file_dialogs.h"
#include "app/focus.h"
#include "app/heartbeat.h"
#include "app/tray_commands.h"
#include "base/logging.h"
#include "commands/launch_args.h"
#include "commands/paths.h"
#include "commands/server.h"
#include "commands/spool.h"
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

// The folder this launch was started in; nothing when it is gone (removed
// under the shell that started us).
std::optional<std::string> working_folder() {
  std::string buf(PATH_MAX, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  // Linux marks a folder that is no longer reachable this way.
  if (buf.starts_with("(unreachable)")) return std::nullopt;
  return buf;
}

[[noreturn]] void leave(int code, FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
  _exit(code);
}

// The display GTK is to open: GTK's own --display, else the environment's;
// "" for a backend chosen with GDK_BACKEND, which is left to GTK to judge;
// nothing when there is none.
std::optional<std::string> display_name(const commands::LaunchArgs& launch) {
  std::optional<std::string> name;
  for (const auto& option : launch.toolkit)
    if (option.starts_with("--display=")) name = option.substr(10);
  if (name) return name;
  // Start-up, before any other thread exists.
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);  // NOLINT(concurrency-mt-unsafe)
    if (value && *value) return value;
  }
  const char* backend = std::getenv("GDK_BACKEND");  // NOLINT(concurrency-mt-unsafe)
  if (backend && *backend) return "";
  return std::nullopt;
}

}  // namespace

void run(int argc, char** argv, const Extensions& extensions) {
  // 1. The command line. Help, the version and a usage error are answered
  // here, with no display and no running instance involved.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  commands::LaunchArgs launch = commands::parse_launch_args(args);
  if (launch.error)
    leave(2, stderr,
          "quarrow: unknown option or missing value: " + *launch.error + "\n\n" +
              commands::launch_usage());
  if (launch.help) leave(0, stdout, commands::launch_usage());
  if (launch.version) {
    const shell::AppConfig config = build_config_context(extensions.config);
    leave(0, stdout, config.identity.product_name + " " + config.identity.version + "\n");
  }
  // A saved scan piped in is kept in a private file first: a pipe cannot be
  // handed to a running instance, and the first one reads it as any file.
  if (launch.open_scan && launch.autoscan == "-") {
    auto spooled = commands::spool_stdin();
    if (!spooled) leave(1, stderr, "quarrow: " + spooled.error() + "\n");
    launch.autoscan = std::move(spooled).value();
  }
  // A relative path means the folder it was typed in, which only this
  // process knows: it is made absolute here, before it is handed over.
  if (auto resolved = commands::resolve_launch_paths(launch, working_folder()); !resolved)
    leave(1, stderr, "quarrow: " + resolved.error() + "\n");
  const std::optional<std::string> display = display_name(launch);
  if (!display)
    leave(1, stderr, "Quarrow needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)\n");
  // GTK's --display opens that display for this process only; the web
  // processes WebKit starts find theirs in the environment.
  for (const auto& option : launch.toolkit)
    if (option.starts_with("--display="))
      ::setenv("DISPLAY", option.c_str() + 10, 1);  // NOLINT(concurrency-mt-unsafe): no threads yet
  const bool smoke = launch.smoke.has_value();

  // 2. Shell services. The single-instance guard comes first so that a second
  // launch leaves before it builds anything. Self-check runs skip it: they are
  // unattended, may run side by side, and must not hand over to a desktop
  // instance. What is handed over is this launch's arguments as resolved
  // above, with its working folder for the record.
  std::vector<std::string> full_argv(argv, argv + argc);
  std::unique_ptr<shell::InstanceGuard> guard;
  if (!smoke) {
    std::vector<std::string> handed_argv{full_argv.empty() ? "quarrow" : full_argv[0]};
    for (auto& word : commands::launch_words(launch)) handed_argv.push_back(std::move(word));
    using HandOver = shell::InstanceGuard::HandOver;
    HandOver handed = HandOver::First;
    guard = shell::InstanceGuard::acquire("com.quarrow.app", handed_argv, working_folder(), handed);
    switch (handed) {
      case HandOver::First:
        break;
      case HandOver::Delivered:
        base::logging::exit_process(0);
      case HandOver::Busy:
        leave(1, stderr,
              "quarrow: Quarrow is running but busy with other launches; nothing was handed "
              "over, try again\n");
      case HandOver::Unanswered:
        leave(1, stderr,
              "quarrow: Quarrow is running but did not answer; nothing was handed over\n");
    }
  }

  // 3. The serving core and its managed states, shared with quarrow-host.
  auto app_handle = std::make_shared<GuiAppHandle>();
  auto server = std::make_shared<commands::Server>(app_handle, launch);
  const std::shared_ptr<commands::States> states = server->states();
  // The application keeps every finished scan unless the page's setting
  // turns that off (set_history).
  states->history.by_default = true;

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
      if (!menu) return menu.failure();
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
  // A dropped saved scan (told by its content) is opened instead, through
  // the window's open_scan, which answers and sends events as a start does.
  handlers.file_drop = [server](shell::App& app, shell::Window& window,
                                const std::vector<std::string>& paths) {
    const std::string label = window.label();
    shell::App* a = &app;  // the application outlives every reply: the process ends by _exit
    for (const auto& path : paths) {
      if (!commands::launch_target(path).open_scan) continue;
      QLOG_INFO(kTarget, "saved scan dropped onto window `{}`: {}", label, path);
      server->submit(
          "open_scan", {{"path", path}}, commands::CallContext{label},
          [a, label](const Result<nlohmann::ordered_json>& opened) {
            if (opened) return;
            a->post([a, label, error = opened.error(),
                     code = std::string(error_code_name(opened.error_code()))] {
              if (shell::Window* w = a->window(label))
                w->emit("file_drop", {{"error", error}, {"code", code}, {"open_scan", true}});
            });
          });
      return;
    }
    auto folder = shell::drop::first_folder(paths);
    if (!folder) {
      QLOG_INFO(kTarget, "drop onto window `{}` holds no folder", label);
      window.emit("file_drop", {{"refused", "no_folder"}});
      return;
    }
    QLOG_INFO(kTarget, "folder dropped onto window `{}`: {}", label, *folder);
    server->submit("start_scan", {{"path", *folder}}, commands::CallContext{label},
                   [a, label](const Result<nlohmann::ordered_json>& started) {
                     if (started) return;
                     a->post([a, label, error = started.error(),
                              code = std::string(error_code_name(started.error_code()))] {
                       if (shell::Window* w = a->window(label))
                         w->emit("file_drop", {{"error", error}, {"code", code}});
                     });
                   });
  };

  handlers.exit_requested = [](std::optional<int> code) {
    QLOG_INFO(kTarget, "app exit requested code={}", exit_code_text(code));
  };
  handlers.exited = [] { QLOG_INFO(kTarget, "app exit"); };
  handlers.second_instance = [server](shell::App& app, const std::vector<std::string>& second_argv,
                                      const std::optional<std::string>& cwd) {
    QLOG_INFO(kTarget, "second instance started (in {}): bringing the main window to the front",
              cwd.value_or("a removed folder"));
    show_and_focus(app, "main");
    // "Open With" in a file manager while the program runs in the tray: the
    // path it was given, made absolute by that launch.
    if (auto target = commands::handed_over_target(second_argv))
      server->scan_handed_over(std::move(*target));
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
  // GTK sees only its own options, which the command line's parser picked
  // out; the rest of the command line is ours alone.
  std::vector<std::string> gtk_words{full_argv.empty() ? "quarrow" : full_argv[0]};
  gtk_words.insert(gtk_words.end(), launch.toolkit.begin(), launch.toolkit.end());
  std::vector<char*> gtk_argv;
  for (auto& word : gtk_words) gtk_argv.push_back(word.data());
  gtk_argv.push_back(nullptr);
  int gtk_argc = static_cast<int>(gtk_words.size());
  char** gtk_argv_ptr = gtk_argv.data();
  if (!gtk_init_check(&gtk_argc, &gtk_argv_ptr)) {
    guard.reset();  // a later launch must not find our socket and hand over to nobody
    leave(1, stderr,
          "Quarrow cannot open the display" + (display->empty() ? "" : " " + *display) + "\n");
  }
  shell::App app(std::move(config), std::move(handlers), full_argv);
  app_handle->attach(&app);
  register_tray_commands(server->table(), app);
  register_file_dialog_commands(server->table(), app, app_handle, states);
  auto code = app.run(std::move(guard));
  if (!code) base::logging::fatal("Quarrow could not start: " + code.error());
  base::logging::exit_process(code.value());
}

}  // namespace quarrow::app
