// quarrow-scan [-x | --cross-file-systems] PATH: scans PATH with the engine
// the app uses and prints the final scan event as one line of JSON. Used by
// `make bench` and handy for checking totals against du by hand: `disk` is
// `du -s -B1 -x PATH`, `bytes` is `du -sb -x PATH`.
//
// -o FILE PATH writes ncdu's JSON export of PATH (listed in parallel and
// written in the file's order, see exchange/walk.h) and prints the same line for what it wrote; -f
// FILE reads an export (plain, gzip or zstd; "-" for standard input) and prints the line a scan of
// that tree would.
//
// --history keeps the finished scan in the user's scan history (the same
// database the application keeps its scans in); a history that cannot be
// written is reported on standard error and never fails the scan.
//
// --since BASE PATH (BASE: a history id, all digits, or an export file)
// scans PATH, keeps it in the history, and prints the folders that changed
// most since BASE as JSON lines before the usual final line (see
// print_changes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/errno_text.h"
#include "exchange/import.h"
#include "exchange/reader.h"
#include "exchange/walk.h"
#include "exchange/writer.h"
#include "history/recorder.h"
#include "scanner/events.h"
#include "scanner/scanner.h"
#include "scanner/text.h"
#include "scanner/tree.h"

using namespace quarrow::scanner;

namespace {

constexpr const char* USAGE =
    "usage: quarrow-scan [-x | --cross-file-systems] [-o FILE] PATH\n"
    "       quarrow-scan -f FILE\n"
    "  -o FILE                write ncdu's JSON export of PATH to FILE (- for standard output)\n"
    "  -f FILE                read an export (- for standard input) and print its totals\n"
    "  -x                     stay on the file system of PATH (the default)\n"
    "  --cross-file-systems   enter other file systems mounted below PATH\n"
    "  --stats                also print what the scan tree holds (with -o: the most bytes of\n"
    "                         rendered folders held for their turn), on standard error\n"
    "  --history              keep the scan in the scan history\n"
    "  --since BASE           print the 20 folders that changed most since BASE (a history\n"
    "                         id or an export), then the final line; keeps the scan too\n";

void print_line(const Event::Done& done, FILE* to) {
  const std::string line =
      Event{done}.to_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(line.data(), 1, line.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

Event::Done done_of(const quarrow::exchange::Totals& t, std::chrono::steady_clock::time_point t0) {
  Event::Done d;
  d.bytes = t.bytes;
  d.disk = t.disk;
  d.files = t.files;
  d.dirs = t.dirs;
  d.unreadable = t.unreadable;
  d.mounts = t.mounts;
  d.epoch = 1;
  d.elapsed_ms = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count());
  return d;
}

int read_file(const std::string& file, bool stats) {
  const auto t0 = std::chrono::steady_clock::now();
  auto in = quarrow::exchange::Input::open(file);
  if (!in) {
    std::fprintf(stderr, "quarrow-scan: %s\n", in.error().c_str());
    return 1;
  }
  // Read as the application opens one: into a tree with its files kept,
  // which is also what the benchmark's figures for the import measure.
  auto tree = quarrow::exchange::import_export(*in.value(), file);
  if (!tree) {
    std::fprintf(stderr, "quarrow-scan: %s\n", tree.error().c_str());
    return 1;
  }
  quarrow::exchange::Totals t;
  {
    std::lock_guard lk(tree.value()->lock);
    const ScanTree& st = tree.value()->tree;
    const auto& root = st.node(0);
    t.bytes = root.size;
    t.disk = root.disk;
    t.files = root.files;
    t.dirs = root.dirs;
    for (size_t i = 0; i < st.size(); ++i) {
      const auto idx = static_cast<NodeIdx>(i);
      const auto& n = st.node(idx);
      if (n.mount && st.mount_type(idx) == "othfs")
        ++t.mounts;
      else if (!n.mount && (n.denied || n.timed_out))
        ++t.unreadable;
    }
    if (stats)
      std::fprintf(stderr, "{\"nodes\":%zu,\"tree_bytes\":%zu,\"files\":%zu,\"file_bytes\":%zu}\n",
                   st.size(), st.memory_bytes(), tree.value()->imported->files.file_count(),
                   tree.value()->imported->files.memory_bytes());
  }
  print_line(done_of(t, t0), stdout);
  std::_Exit(0);  // the tree goes with the process
}

int write_file(const std::string& path, const std::string& file, bool one_file_system, bool stats) {
  const auto t0 = std::chrono::steady_clock::now();
  const bool to_stdout = file == "-";
  int fd = STDOUT_FILENO;
  if (!to_stdout) {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "quarrow-scan: cannot write %s: %s\n", file.c_str(),
                   quarrow::base::errno_text(errno).c_str());
      return 1;
    }
  }
  quarrow::exchange::Writer out(fd);
  quarrow::exchange::Meta meta;
  meta.progname = "quarrow";
  meta.progver = QUARROW_VERSION;
  meta.timestamp = static_cast<int64_t>(::time(nullptr));
  out.header(meta);
  quarrow::exchange::WalkOptions wo;
  wo.one_file_system = one_file_system;
  quarrow::exchange::WalkStats ws;
  auto totals = quarrow::exchange::write_walk(path, out, wo, &ws);
  if (!to_stdout && ::close(fd) != 0 && totals) {
    std::fprintf(stderr, "quarrow-scan: cannot write %s: %s\n", file.c_str(),
                 quarrow::base::errno_text(errno).c_str());
    return 1;
  }
  if (!totals) {
    std::fprintf(stderr, "quarrow-scan: %s\n", totals.error().c_str());
    return 1;
  }
  if (stats)
    std::fprintf(stderr, "{\"peak_held\":%zu,\"largest_folder\":%zu}\n", ws.peak_held,
                 ws.largest_folder);
  // Standard output holds the export itself; the line goes beside it then.
  print_line(done_of(totals.value(), t0), to_stdout ? stderr : stdout);
  return 0;
}

namespace history = quarrow::history;

constexpr size_t CHANGES_LISTED = 20;
// A folder whose change is this much one listed folder's below it is that
// folder's change, shown once, at the deepest.
constexpr double CHANGE_HELD = 0.9;

// The base of --since, read before the scan starts.
std::optional<history::Entry> load_base(const std::string& base, const std::string& path) {
  const bool is_id = !base.empty() && std::all_of(base.begin(), base.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; });
  if (is_id) {
    auto db = history::default_path();
    if (!db) {
      std::fprintf(stderr,
                   "quarrow-scan: no scan history: neither XDG_DATA_HOME nor HOME is set\n");
      return std::nullopt;
    }
    auto opened = history::Store::open(*db);
    if (!opened.store) {
      std::fprintf(stderr, "quarrow-scan: cannot read the scan history: %s\n",
                   opened.problem->text.c_str());
      return std::nullopt;
    }
    auto loaded = opened.store->load(std::strtoll(base.c_str(), nullptr, 10));
    if (!loaded) {
      std::fprintf(stderr, "quarrow-scan: %s\n", loaded.problem->text.c_str());
      return std::nullopt;
    }
    if (loaded.value->info.root != history::root_key(path)) {
      std::fprintf(stderr, "quarrow-scan: history entry %s is of %s, not of %s\n", base.c_str(),
                   lossy_utf8(loaded.value->info.root).c_str(),
                   lossy_utf8(history::root_key(path)).c_str());
      return std::nullopt;
    }
    return std::move(*loaded.value);
  }
  auto in = quarrow::exchange::Input::open(base);
  if (!in) {
    std::fprintf(stderr, "quarrow-scan: %s\n", in.error().c_str());
    return std::nullopt;
  }
  auto tree = quarrow::exchange::import_export(*in.value(), base);
  if (!tree) {
    std::fprintf(stderr, "quarrow-scan: %s\n", tree.error().c_str());
    return std::nullopt;
  }
  std::lock_guard lk(tree.value()->lock);
  return history::entry_of(tree.value()->tree, 0, true, "disk");
}

struct Change {
  std::string rel;  // relative to the root, bytes
  std::optional<history::Figures> was, now;
  int64_t disk = 0;  // now - was, on disk: the rank
};

nlohmann::ordered_json figures_json(const std::optional<history::Figures>& f) {
  if (!f) return nullptr;
  return {{"bytes", f->bytes}, {"disk", f->disk}, {"files", f->files}};
}

int64_t delta(uint64_t now, uint64_t was) {
  return static_cast<int64_t>(now) - static_cast<int64_t>(was);
}

bool below(const std::string& rel, const std::string& top) {
  if (top.empty()) return !rel.empty();
  return rel.size() > top.size() && rel.compare(0, top.size(), top) == 0 && rel[top.size()] == '/';
}

// The folders that changed most, by their absolute change on disk; a
// folder is left out when a listed folder below it holds at least 90 % of
// its change (same direction), so a deep chain shows once, at its deepest.
// Gone folders count too (now: null), and new ones (was: null).
void print_changes(const history::Entry& base, const history::Entry& now, const std::string& root) {
  std::unordered_map<std::string, history::Figures> then;
  const auto base_paths = history::relative_paths(base.folders);
  for (size_t i = 0; i < base_paths.size(); ++i)
    then.emplace(base_paths[i], base.folders[i].figures);
  std::vector<Change> changes;
  const auto now_paths = history::relative_paths(now.folders);
  for (size_t i = 0; i < now_paths.size(); ++i) {
    Change c{now_paths[i], std::nullopt, now.folders[i].figures, 0};
    if (auto it = then.find(now_paths[i]); it != then.end()) {
      c.was = it->second;
      then.erase(it);
    }
    c.disk = delta(c.now->disk, c.was ? c.was->disk : 0);
    if (c.disk != 0 || !c.was) changes.push_back(std::move(c));
  }
  for (auto& [rel, fig] : then) changes.push_back({rel, fig, std::nullopt, delta(0, fig.disk)});
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    const auto ma = a.disk < 0 ? -a.disk : a.disk, mb = b.disk < 0 ? -b.disk : b.disk;
    if (ma != mb) return ma > mb;
    return a.rel.size() > b.rel.size();  // a chain's deepest folder first
  });
  auto holds = [](const Change& inner, const Change& outer) {
    if (!below(inner.rel, outer.rel) || outer.disk == 0) return false;
    return static_cast<double>(inner.disk) / static_cast<double>(outer.disk) >= CHANGE_HELD;
  };
  std::vector<const Change*> listed;
  for (const auto& c : changes) {
    if (listed.size() == CHANGES_LISTED) break;
    if (std::any_of(listed.begin(), listed.end(), [&](const Change* l) { return holds(*l, c); }))
      continue;
    // A folder listed earlier that this one, below it, now accounts for.
    std::erase_if(listed, [&](const Change* l) { return holds(c, *l); });
    listed.push_back(&c);
  }
  for (const auto* c : listed) {
    const std::string full = c->rel.empty() ? root : (root == "/" ? "/" : root + "/") + c->rel;
    nlohmann::ordered_json line{
        {"path", lossy_utf8(full)}, {"was", figures_json(c->was)}, {"now", figures_json(c->now)}};
    const history::Figures zero;
    const auto& w = c->was ? *c->was : zero;
    const auto& n = c->now ? *c->now : zero;
    line["change"] = {{"bytes", delta(n.bytes, w.bytes)},
                      {"disk", delta(n.disk, w.disk)},
                      {"files", delta(n.files, w.files)}};
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

void keep_in_history(const history::Entry& entry) {
  auto path = history::default_path();
  if (!path) {
    std::fprintf(stderr, "quarrow-scan: no scan history: neither XDG_DATA_HOME nor HOME is set\n");
    return;
  }
  auto opened = history::Store::open(*path);
  if (opened.moved_aside) {
    std::fprintf(stderr, "quarrow-scan: the scan history was damaged; moved to %s\n",
                 opened.moved_aside->c_str());
  }
  if (!opened.store) {
    std::fprintf(stderr, "quarrow-scan: scan history off: %s\n", opened.problem->text.c_str());
    return;
  }
  auto written = opened.store->write(entry, history::DEFAULT_KEEP);
  if (!written) {
    std::fprintf(stderr, "quarrow-scan: scan not kept in the history: %s\n",
                 written.problem->text.c_str());
  }
}

int scan(int argc, char** argv) {
  ScanOptions options;
  std::string path, out_file, in_file;
  bool have_path = false, options_done = false, stats = false, have_out = false, have_in = false;
  bool keep = false, have_since = false;
  std::string since;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && arg == "--since") {
      if (i + 1 >= argc) {
        std::fputs(USAGE, stderr);
        return 2;
      }
      since = argv[++i];
      have_since = keep = true;
    } else if (!options_done && (arg == "-o" || arg == "-f")) {
      if (i + 1 >= argc) {
        std::fputs(USAGE, stderr);
        return 2;
      }
      (arg == "-o" ? out_file : in_file) = argv[++i];
      (arg == "-o" ? have_out : have_in) = true;
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "-x") {
      options.one_file_system = true;
    } else if (!options_done && arg == "--cross-file-systems") {
      options.one_file_system = false;
    } else if (!options_done && arg == "--stats") {
      stats = true;
    } else if (!options_done && arg == "--history") {
      keep = true;
    } else if (!options_done && (arg == "-h" || arg == "--help")) {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "quarrow-scan: unknown option %s\n%s", arg.c_str(), USAGE);
      return 2;
    } else if (!have_path) {
      path = arg;
      have_path = true;
    } else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  if (have_in) {
    if (have_path || have_out || keep) {
      std::fputs(USAGE, stderr);
      return 2;
    }
    return read_file(in_file, stats);
  }
  if (!have_path || path.empty() || (have_out && keep)) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  // Checked here as the app does before it starts a scan: the engine itself
  // would report a missing root as an empty, denied directory.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "quarrow-scan: cannot scan %s: %s\n", path.c_str(),
                 quarrow::base::errno_text(errno).c_str());
    return 1;
  }

  if (have_out) return write_file(path, out_file, options.one_file_system, stats);

  // Read first: the scan's own entry may prune it from the history.
  std::optional<history::Entry> base;
  if (have_since) {
    base = load_base(since, path);
    if (!base) return 1;
  }

  auto tree = std::make_shared<SharedTree>(path);
  tree->started_at = static_cast<int64_t>(::time(nullptr));
  auto [tx, rx] = make_channel<Event>(EVENT_CHANNEL_CAPACITY);
  auto handle = start(path, std::move(tx), tree, 1, options);
  while (auto ev = rx.recv()) {
    if (!ev->is_final()) continue;
    const bool finished = !std::get<Event::Done>(ev->v).cancelled;
    std::optional<history::Entry> entry;
    if (keep && finished) {
      std::lock_guard lk(tree->lock);
      entry = history::entry_of(tree->tree, tree->started_at, options.one_file_system, "disk");
    }
    if (base && entry) print_changes(*base, *entry, history::root_key(path));
    const std::string line =
        ev->to_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (stats) {
      // What a tree of this many folders costs, and what its hard-link map
      // adds (make bench prints it per folder).
      std::lock_guard lk(tree->lock);
      const ScanTree& t = tree->tree;
      std::fprintf(stderr,
                   "{\"nodes\":%zu,\"tree_bytes\":%zu,\"link_files\":%zu,\"link_names\":%zu,"
                   "\"link_bytes\":%zu}\n",
                   t.size(), t.memory_bytes(), t.links().size(), t.links().name_count(),
                   t.links().approx_bytes());
    }
    if (entry) keep_in_history(*entry);
    // The scan threads are detached and may still be winding down; leave
    // without running static destructors under them.
    std::_Exit(0);
  }
  std::fprintf(stderr, "quarrow-scan: the scan ended without a final event\n");
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return scan(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarrow-scan: %s\n", e.what());
    return 1;
  }
}
