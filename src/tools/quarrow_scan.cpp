// quarrow-scan [-x | --cross-file-systems] PATH: scans PATH with the engine
// the app uses and prints the final scan event as one line of JSON. Used by
// `make bench` and handy for checking totals against du by hand: `disk` is
// `du -s -B1 -x PATH`, `bytes` is `du -sb -x PATH`.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/errno_text.h"
#include "scanner/events.h"
#include "scanner/scanner.h"
#include "scanner/tree.h"

using namespace quarrow::scanner;

namespace {

constexpr const char* USAGE =
    "usage: quarrow-scan [-x | --cross-file-systems] PATH\n"
    "  -x                     stay on the file system of PATH (the default)\n"
    "  --cross-file-systems   enter other file systems mounted below PATH\n"
    "  --stats                also print what the scan tree holds, on standard error\n";

int scan(int argc, char** argv) {
  ScanOptions options;
  std::string path;
  bool have_path = false, options_done = false, stats = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "-x") {
      options.one_file_system = true;
    } else if (!options_done && arg == "--cross-file-systems") {
      options.one_file_system = false;
    } else if (!options_done && arg == "--stats") {
      stats = true;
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
  if (!have_path || path.empty()) {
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

  auto tree = std::make_shared<SharedTree>(path);
  auto [tx, rx] = make_channel<Event>(EVENT_CHANNEL_CAPACITY);
  auto handle = start(path, std::move(tx), tree, 1, options);
  while (auto ev = rx.recv()) {
    if (!ev->is_final()) continue;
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
