#include "commands/scan_control.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>

#include "base/logging.h"
#include "base/thread.h"
#include "scanner/channel.h"
#include "scanner/events.h"
#include "scanner/scanner.h"
#include "scanner/text.h"

namespace quarrow::commands {

namespace {

constexpr const char* TARGET = "brelt::commands";

// Takes the handle out and cancels it. The scan winds down on its own and
// still sends its "cancel" event with its own epoch.
void cancel_held(ScanState& s) {
  std::lock_guard lk(s.mu);
  if (s.handle) {
    s.handle->cancel();
    s.handle.reset();
    s.epoch = 0;
  }
}

bool path_reachable(const std::string& path) {
  // A NUL byte would silently cut the path short at the C boundary, and the
  // scan would then walk a different folder than the one named.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Hands a finished scan to the history's own thread: only the copy of its
// folders is made here, under the tree lock.
void keep_in_history(States& states, scanner::SharedTree& tree, const StartOptions& options) {
  auto& recorder = *states.history.recorder;
  if (!recorder.keeping() || !recorder.available()) return;
  history::Entry entry;
  {
    std::lock_guard lk(tree.lock);
    entry =
        history::entry_of(tree.tree, tree.started_at, options.one_file_system, options.size_mode);
  }
  recorder.submit(std::move(entry));
}

void run_pump(scanner::EventReceiver rx, const std::shared_ptr<AppHandle>& app,
              const std::shared_ptr<States>& states, const scanner::TreeRef& tree, uint64_t epoch,
              const StartOptions& options) {
  while (auto ev = rx.recv()) {
    const nlohmann::json payload = ev->to_json();
    if (ev->is_final()) {
      // Before the emit: a page that subscribes meanwhile and then asks for
      // the snapshot must find the end there if it missed the event.
      std::lock_guard lk(states->last_final.mu);
      if (epoch >= states->last_final.epoch) {
        states->last_final.epoch = epoch;
        states->last_final.payload = payload;
      }
    }
    try {
      app->emit("scan_event", payload);
    } catch (...) {
      // A page that cannot be reached must not stop the scan's bookkeeping.
    }
    if (!ev->is_final()) continue;

    const auto& done = std::get<scanner::Event::Done>(ev->v);
    size_t nodes;
    {
      std::lock_guard lk(tree->lock);
      nodes = tree->tree.size();
    }
    QLOG_INFO(TARGET,
              "scan summary epoch={} bytes={} disk={} files={} dirs={} unreadable={} mounts={} "
              "elapsed_ms={} cancelled={} tree_nodes={} rss_mb={}",
              epoch, done.bytes, done.disk, done.files, done.dirs, done.unreadable, done.mounts,
              done.elapsed_ms, done.cancelled, nodes, 0);
#if defined(__GLIBC__)
    // The workers listed folders through malloc arenas of their own; with the
    // scan over, most of that memory would stay with the process unused
    // until the next scan. Give the freed part back now.
    ::malloc_trim(0);
#endif
    if (options.history && !done.cancelled) keep_in_history(*states, *tree, options);

    if (!states->smoke.on->load()) {
      maybe_exit_after_scan(*app, *states, done.cancelled);
    } else {
      // The very payload the page received, which is what the page hands to
      // smoke_done: the line reads the same whichever side prints it.
      auto text = payload.dump();
      QLOG_INFO(TARGET, "SMOKE_RESULT {}", text);
      // The exit below can beat the page's smoke_done, so the pump prints
      // the result itself; otherwise a self-check could end with status 0
      // and no result line at all.
      print_smoke_result(*app, *states, text);
      app->request_exit(0);
    }
    break;  // a late progress event of this scan is not forwarded
  }
}

}  // namespace

Result<uint64_t> start_scan(const std::shared_ptr<AppHandle>& app,
                            const std::shared_ptr<States>& states, const std::string& path,
                            const StartOptions& options) {
  cancel_held(states->scan);

  if (!path_reachable(path)) return fail<ErrorCode::PathMissing>(path);

  const uint64_t epoch = states->epoch.last.fetch_add(1, std::memory_order_relaxed) + 1;
  QLOG_INFO(TARGET, "start_scan path={} epoch={} one_file_system={} history={}", path, epoch,
            options.one_file_system, options.history);

  auto tree = std::make_shared<scanner::SharedTree>(path);
  tree->started_at = static_cast<int64_t>(::time(nullptr));
  {
    std::lock_guard lk(states->tree.mu);
    // A concurrent start_scan with a later epoch may have got here first;
    // its tree is the one the pages will ask about.
    if (!states->tree.current || states->tree.current->first < epoch) {
      states->tree.current.emplace(epoch, tree);
    }
  }

  auto [tx, rx] = scanner::make_channel<scanner::Event>(scanner::EVENT_CHANNEL_CAPACITY);

  states->pumps.enter();
  // Kept only when history is kept both as the scan starts and as it ends:
  // a setting turned on meanwhile does not reach back to it.
  StartOptions pump_options = options;
  pump_options.history = options.history && states->history.recorder->keeping();
  base::spawn_detached(
      [rx = std::move(rx), app, states, tree, epoch, options = std::move(pump_options)]() mutable {
        {
          auto receiver = std::move(rx);  // dropped before leave(): late sends fail fast
          run_pump(std::move(receiver), app, states, tree, epoch, options);
        }
        states->pumps.leave();
      });

  scanner::ScanOptions scan_options;
  scan_options.one_file_system = options.one_file_system;
  auto handle = scanner::start(path, std::move(tx), tree, epoch, scan_options);
  {
    std::lock_guard lk(states->scan.mu);
    if (states->scan.handle && states->scan.epoch > epoch) {
      handle->cancel();  // overtaken by a newer start_scan on another thread
    } else {
      if (states->scan.handle) states->scan.handle->cancel();
      states->scan.handle = handle;
      states->scan.epoch = epoch;
    }
  }

  QLOG_INFO(TARGET, "start_scan worker pool launched epoch={}", epoch);
  return epoch;
}

nlohmann::json scan_snapshot(States& states) {
  uint64_t epoch = 0;
  scanner::TreeRef tree;
  {
    std::lock_guard lk(states.tree.mu);
    if (!states.tree.current) return nullptr;
    epoch = states.tree.current->first;
    tree = states.tree.current->second;
  }
  std::string root;
  {
    std::lock_guard lk(tree->lock);
    root = std::string(tree->tree.fs_name(0));
  }
  nlohmann::json out = nlohmann::json::object();
  out["epoch"] = epoch;
  out["root"] = scanner::lossy_utf8(root);  // as the start event writes it
  out["final"] = nullptr;
  {
    std::lock_guard lk(states.last_final.mu);
    if (states.last_final.epoch == epoch) out["final"] = states.last_final.payload;
  }
  return out;
}

void cancel_scan(States& states) {
  cancel_held(states.scan);
}

void set_paused(States& states, bool paused) {
  std::lock_guard lk(states.scan.mu);
  if (states.scan.handle) states.scan.handle->set_paused(paused);
}

bool cancel_if_paused(States& states) {
  std::lock_guard lk(states.scan.mu);
  if (!states.scan.handle) return false;
  const auto& control = states.scan.handle->control();
  {
    std::lock_guard pause(control->pause_lock);
    if (!control->paused) return false;
  }
  states.scan.handle->cancel();
  states.scan.handle.reset();
  states.scan.epoch = 0;
  return true;
}

bool is_scanning(States& states) {
  std::lock_guard lk(states.scan.mu);
  return static_cast<bool>(states.scan.handle);
}

void scan_heartbeat(States& states) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  states.heartbeat.last_ms->store(ms > 0 ? static_cast<uint64_t>(ms) : 0);
}

void maybe_exit_after_scan(AppHandle& app, const States& states, bool cancelled) {
  if (cancelled || !states.exit_after_scan.on) return;
  // The exit does not wait for the history's thread on its own.
  states.history.recorder->wait_idle();
  QLOG_INFO(TARGET, "--exit-after-scan: 扫描正常完成,进程自动退出");
  app.request_exit(0);
}

void print_smoke_result(AppHandle& app, States& states, const std::string& json_text) {
  std::lock_guard lk(states.smoke_output.mu);
  if (states.smoke_output.printed) return;
  app.print_line("SMOKE_RESULT " + json_text);
  states.smoke_output.printed = true;
}

void smoke_done(AppHandle& app, States& states, const nlohmann::json& stats) {
  auto text = stats.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  QLOG_INFO(TARGET, "SMOKE_RESULT {}", text);
  print_smoke_result(app, states, text);
  app.exit_now(0);
  std::_Exit(0);  // an AppHandle whose exit_now returned anyway
}

}  // namespace quarrow::commands
