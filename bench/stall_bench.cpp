// How long the event loop stops while the page's heaviest commands run: a
// GLib main loop ticks every millisecond and records the longest gap between
// ticks while list_children pages a folder of many files and
// export_scan_report writes the report of a tree of many folders. Commands go
// through Dispatcher::submit, the path the desktop application takes, and
// their replies come back to the loop the way the shell settles a page's
// call (an idle callback on the loop's context).
//
// With SCAN_TREE, a folder on disk is then scanned with history kept, as the
// application scans, and the gap is measured from the scan's final event
// until its entry is written: the copy of its folders on the scan's event
// pump, the write on the history's own thread.
//
//   quarrow-stall-bench [--sync] FILES_DIR FOLDERS WORK_DIR [SCAN_TREE]
//
// FILES_DIR: a folder holding the files to page (tools/bench.sh makes one of
// 200,000). FOLDERS: the size of the in-memory scan tree that is exported.
// WORK_DIR: where the reports and the history file go (emptied after each
// export). SCAN_TREE: the folder kept in the history (tools/bench.sh gives
// its 60,000-folder tree). --sync runs each command inline on the loop
// instead, as every page command ran before the command lane, for the
// before/after comparison; the history is not measured then.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app.h"
#include "commands/dispatcher.h"
#include "commands/states.h"
#include "history/recorder.h"
#include "scanner/tree.h"

namespace {

using Clock = std::chrono::steady_clock;
using quarrow::commands::CallContext;
using quarrow::commands::Dispatcher;
using quarrow::commands::States;

class BenchApp final : public quarrow::commands::AppHandle {
 public:
  explicit BenchApp(std::string docs) : docs_(std::move(docs)) {}
  void emit(const std::string& name, const nlohmann::json& payload) override {
    std::lock_guard lk(mu_);
    if (on_event) on_event(name, payload);
  }
  // Called on the thread that emits (a scan's event pump).
  std::function<void(const std::string&, const nlohmann::json&)> on_event;
  void request_exit(int) override {}
  quarrow::Result<std::string> documents_dir() override { return docs_; }
  std::optional<std::string> log_dir() override { return std::nullopt; }
  std::optional<std::string> executable_dir() override { return std::nullopt; }

 private:
  std::string docs_;
  std::mutex mu_;
};

// The longest gap between two ticks of the loop, reset per phase.
struct Ticker {
  Clock::time_point last = Clock::now();
  double longest_ms = 0;

  static gboolean tick(gpointer data) {
    auto* t = static_cast<Ticker*>(data);
    const auto now = Clock::now();
    t->longest_ms =
        std::max(t->longest_ms, std::chrono::duration<double, std::milli>(now - t->last).count());
    t->last = now;
    return G_SOURCE_CONTINUE;
  }
  void reset() {
    last = Clock::now();
    longest_ms = 0;
  }
};

// Runs `fn` on the loop's thread at its next turn, as the shell's post().
void post(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

struct Phase {
  std::string label;
  std::string command;
  nlohmann::json args;
  int rounds;
  std::function<void()> after_each;
};

struct PhaseResult {
  std::vector<double> call_ms;
  double longest_stall_ms = 0;
  std::string failure;
};

// Submits the phase's command `rounds` times, one after the other's reply,
// from inside the loop, and runs the loop until the last reply is in.
PhaseResult run_phase(GMainLoop* loop, Ticker& ticker, const Dispatcher& d, const Phase& p,
                      bool sync) {
  PhaseResult r;
  int left = p.rounds;
  std::function<void()> next;
  next = [&] {
    const auto started = Clock::now();
    auto on_reply = [&, started](const quarrow::Result<nlohmann::ordered_json>& reply) {
      // Back on the loop before the next call, whichever thread replied.
      post([&, started, ok = reply.ok(), error = reply ? std::string() : reply.error()] {
        r.call_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!ok && r.failure.empty()) r.failure = error;
        if (p.after_each) p.after_each();
        if (--left > 0) {
          post(next);
        } else {
          g_main_loop_quit(loop);
        }
      });
    };
    if (sync) {
      d.dispatch(p.command, p.args, CallContext{"main"}, on_reply);
    } else {
      d.submit(p.command, p.args, CallContext{"main"}, on_reply);
    }
  };
  ticker.reset();
  post(next);
  g_main_loop_run(loop);
  r.longest_stall_ms = ticker.longest_ms;
  return r;
}

// A tree of `folders` folders under one root: a few hundred top-level
// folders of about a thousand each, sizes spread over six magnitudes.
quarrow::scanner::TreeRef make_tree(size_t folders) {
  auto shared = std::make_shared<quarrow::scanner::SharedTree>("/bench/tree");
  auto& t = shared->tree;
  const size_t tops = std::max<size_t>(1, folders / 1000);
  uint64_t seed = 20240611;
  auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
  std::vector<quarrow::scanner::NodeIdx> top;
  for (size_t i = 0; i < tops && t.size() <= folders; ++i) {
    top.push_back(t.create("top-" + std::to_string(i), 0));
  }
  for (size_t i = 0; t.size() <= folders; ++i) {
    auto parent = top[i % top.size()];
    auto leaf = t.create("folder-" + std::to_string(i), parent);
    const uint64_t bytes = (next() >> 40) % 1'000'000'000;
    t.record(leaf, {bytes, (bytes + 4095) / 4096 * 4096, 1 + (next() >> 60)}, false, false);
  }
  for (auto idx : top) t.record(idx, {4096, 4096, 0}, false, false);
  t.record(0, {4096, 4096, 0}, false, false);
  return shared;
}

struct HistoryResult {
  std::vector<double> written_ms;  // from the final event to the entry written
  double longest_stall_ms = 0;
  size_t folders = 0;
  std::string failure;
};

// Scans `tree` `rounds` times with history kept, as the application does,
// into a history file in `work`; the ticker is reset at each scan's final
// event, so the gap is the one the copy and the write cause.
HistoryResult run_history(GMainLoop* loop, Ticker& ticker, BenchApp& app, States& states,
                          const Dispatcher& d, const std::string& tree, const std::string& work,
                          int rounds) {
  HistoryResult r;
  const std::string db = work + "/history.sqlite3";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  auto recorder = std::make_shared<quarrow::history::Recorder>(db);
  states.history.recorder = recorder;
  Clock::time_point final_at;
  std::mutex mu;
  app.on_event = [&](const std::string& name, const nlohmann::json& p) {
    if (name != "scan_event" || !p.is_object() || p.value("t", "") != "done") return;
    {
      std::lock_guard lk(mu);
      final_at = Clock::now();
    }
    post([&] { ticker.reset(); });
  };
  recorder->on_written([&](const quarrow::history::EntryInfo& e) {
    const auto now = Clock::now();
    std::lock_guard lk(mu);
    r.written_ms.push_back(std::chrono::duration<double, std::milli>(now - final_at).count());
    r.folders = static_cast<size_t>(e.totals.dirs);
    post([&] {
      r.longest_stall_ms = std::max(r.longest_stall_ms, ticker.longest_ms);
      g_main_loop_quit(loop);
    });
  });
  for (int i = 0; i < rounds && r.failure.empty(); ++i) {
    post([&] {
      d.submit("start_scan", {{"path", tree}, {"history", true}}, CallContext{"main"},
               [&](const quarrow::Result<nlohmann::ordered_json>& reply) {
                 if (reply) return;
                 post([&, error = reply.error()] {
                   r.failure = error;
                   g_main_loop_quit(loop);
                 });
               });
    });
    g_main_loop_run(loop);
  }
  recorder->wait_idle();
  if (r.failure.empty() && !recorder->available()) r.failure = "the history was turned off";
  app.on_event = nullptr;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int run(int argc, char** argv) {
  bool sync = false;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sync") {
      sync = true;
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() != 3 && pos.size() != 4) {
    std::fprintf(stderr,
                 "usage: quarrow-stall-bench [--sync] FILES_DIR FOLDERS WORK_DIR [SCAN_TREE]\n");
    return 2;
  }
  const std::string files_dir = pos[0];
  const size_t folders = std::strtoull(pos[1].c_str(), nullptr, 10);
  const std::string docs = pos[2];
  std::filesystem::create_directories(docs);

  size_t file_count = 0;
  for (const auto& e : std::filesystem::directory_iterator(files_dir))
    file_count += !e.is_directory();

  auto app = std::make_shared<BenchApp>(docs);
  auto states = std::make_shared<States>();
  const Dispatcher dispatcher(app, states);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Ticker ticker;
  g_timeout_add(1, &Ticker::tick, &ticker);

  // Phase 1: the page's children request for a crowded folder.
  states->tree.current.emplace(1, std::make_shared<quarrow::scanner::SharedTree>(files_dir));
  Phase list{"list_children", "list_children", {{"epoch", 1}, {"idx", 0}, {"cap", 5000}}, 5, {}};
  PhaseResult listed = run_phase(loop, ticker, dispatcher, list, sync);

  // Phase 2: the report of a big finished scan.
  const auto build_started = Clock::now();
  auto tree = make_tree(folders);
  const double build_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - build_started).count();
  const size_t nodes = tree->tree.size();
  states->tree.current.emplace(2, std::move(tree));
  Phase exported{
      "export_scan_report", "export_scan_report", {{"epoch", 2}, {"lang", "en"}}, 3, [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(docs, ec))
          std::filesystem::remove(e.path(), ec);
      }};
  PhaseResult reported = run_phase(loop, ticker, dispatcher, exported, sync);

  // Phase 3: a finished scan kept in the history.
  std::optional<HistoryResult> kept;
  if (pos.size() == 4 && !sync) {
    kept = run_history(loop, ticker, *app, *states, dispatcher, pos[3], docs, 3);
  }
  g_main_loop_unref(loop);

  const char* mode = sync ? "on the event loop (before)" : "on the command lane (after)";
  std::printf("commands %s\n", mode);
  std::printf(
      "  list_children, folder of %zu files: %d calls, median %.0f ms; "
      "longest main-loop stall %.1f ms\n",
      file_count, list.rounds, median(listed.call_ms), listed.longest_stall_ms);
  std::printf(
      "  export_scan_report, tree of %zu folders (built in %.0f ms): %d calls, median "
      "%.0f ms; longest main-loop stall %.1f ms\n",
      nodes - 1, build_ms, exported.rounds, median(reported.call_ms), reported.longest_stall_ms);
  double worst = std::max(listed.longest_stall_ms, reported.longest_stall_ms);
  if (kept) {
    std::printf(
        "  history entry of a scan of %zu folders: %zu written, median %.0f ms from the final "
        "event; longest main-loop stall %.1f ms\n",
        kept->folders, kept->written_ms.size(), median(kept->written_ms), kept->longest_stall_ms);
    worst = std::max(worst, kept->longest_stall_ms);
  }
  std::printf("  longest stall %.1f ms   (goal: no stall over 50 ms)\n", worst);
  for (const auto* r : {&listed, &reported}) {
    if (!r->failure.empty()) {
      std::fprintf(stderr, "a command failed: %s\n", r->failure.c_str());
      return 1;
    }
  }
  if (kept && !kept->failure.empty()) {
    std::fprintf(stderr, "keeping a scan failed: %s\n", kept->failure.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarrow-stall-bench: %s\n", e.what());
    return 1;
  }
}
