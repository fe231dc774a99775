// The application object of the GTK backend: the event loop, exit codes, the
// cross-thread entry points and events to every page.
//
// Threading: the thread that constructs the App and calls run() is the main
// thread. post(), run_on_main(), emit(), request_exit() and relaunch() may
// be called from any thread: each hands a heap-owned closure to the GLib
// loop (g_idle_add_full, freed by its destroy notify) and touches no window
// itself. run_on_main() waits for its closure with a timeout, so a busy or
// stopped loop delays a caller but never deadlocks it; called on the main
// thread it runs inline.
#include <glib-unix.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "base/logging.h"
#include "shell/assets.h"
#include "shell/gtk_internal.h"
#include "updater/process.h"

namespace quarrow::shell {

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

gboolean on_terminate_signal(gpointer data) {
  // The platform's quit (session end, kill): an exit request without a code.
  static_cast<App*>(data)->request_exit(std::nullopt);
  return G_SOURCE_CONTINUE;
}

}  // namespace

App::App(AppConfig config, Handlers handlers, std::vector<std::string> argv)
    : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->config = std::move(config);
  impl_->handlers = std::move(handlers);
  impl_->argv = std::move(argv);
  impl_->executable = updater::make_launch_record(impl_->argv).executable;
  impl_->main_thread = std::this_thread::get_id();
  for (const auto& icon : embedded::icons()) {
    auto raw = decompress(icon.rgba);
    if (!raw || raw->size() != size_t(icon.size) * icon.size * 4) {
      // All or none: a partial set would show one size and miss another.
      impl_->icons.clear();
      return;
    }
    impl_->icons.push_back(IconImage{icon.size, {raw->begin(), raw->end()}});
  }
}

App::~App() = default;

const AppConfig& App::config() const {
  return impl_->config;
}
const std::vector<App::IconImage>& App::icons() const {
  return impl_->icons;
}
bool App::on_main_thread() const {
  return std::this_thread::get_id() == impl_->main_thread;
}

Window* App::window(const std::string& label) {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

std::vector<Window*> App::windows() {
  std::vector<Window*> out;
  for (auto& [label, w] : impl_->windows) out.push_back(w.get());
  return out;
}

void App::post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                  free_posted);
}

bool App::run_on_main(std::function<void()> fn, int timeout_ms) {
  if (on_main_thread()) {
    fn();
    return true;
  }
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto wait = std::make_shared<Wait>();
  post([wait, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(wait->mu);
    wait->done = true;
    wait->cv.notify_all();
  });
  std::unique_lock lock(wait->mu);
  return wait->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return wait->done; });
}

void App::emit(const std::string& event, const nlohmann::json& payload) {
  std::string text = to_json_text(payload);
  post([this, event, text] {
    for (auto& [label, w] : impl_->windows) emit_json_text(*w, event, text);
  });
}

void App::request_exit(std::optional<int> code) {
  post([this, code] {
    if (impl_->exit_requested) return;
    impl_->exit_requested = true;
    if (impl_->handlers.exit_requested) impl_->handlers.exit_requested(code);
    impl_->exit_code = code.value_or(0);
    gtk_main_quit();
  });
}

void App::relaunch() {
  post([this] {
    QLOG_INFO(kShellTarget, "relaunching {}", impl_->executable);
    // The new process must find the single-instance socket free.
    impl_->guard.reset();
    (void)base::logging::flush(500);
    // Through the updater's restart: it also keeps the X connection, WebKit's
    // sockets and the log file from leaking into the new image.
    auto result = updater::restart(updater::LaunchRecord{impl_->executable, impl_->argv});
    QLOG_ERROR(kShellTarget, "relaunch failed: {}", result.error());
  });
}

Result<int> App::run(std::unique_ptr<InstanceGuard> guard) {
  register_app_scheme(*impl_);
  // Every size, so that the title bar, the task switcher and the dock each
  // pick the one drawn for them instead of scaling the largest.
  GList* list = nullptr;
  for (auto& icon : impl_->icons)
    list = g_list_append(
        list, gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.size,
                                       icon.size, icon.size * 4, nullptr, nullptr));
  if (list) {
    gtk_window_set_default_icon_list(list);
    g_list_free_full(list, g_object_unref);
  }
  for (const auto& spec : impl_->config.windows) {
    if (auto made = create_window(spec); !made) return fail(made.error());
  }
  if (impl_->handlers.setup) {
    if (auto ready = impl_->handlers.setup(*this); !ready) return fail(ready.error());
  }
  impl_->guard = std::move(guard);
  if (impl_->guard) {
    impl_->guard->listen(
        [this](const std::vector<std::string>& argv, const std::optional<std::string>& cwd) {
          if (impl_->handlers.second_instance) impl_->handlers.second_instance(*this, argv, cwd);
        });
  }
  g_unix_signal_add(SIGTERM, on_terminate_signal, this);
  g_unix_signal_add(SIGINT, on_terminate_signal, this);
  g_unix_signal_add(SIGHUP, on_terminate_signal, this);
  gtk_main();
  if (impl_->handlers.exited) impl_->handlers.exited();
  destroy_tray(impl_->tray);
  impl_->guard.reset();
  return impl_->exit_code;
}

}  // namespace quarrow::shell
