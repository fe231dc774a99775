// quarrow-scan PATH: scans PATH with the engine the app uses and prints the
// final scan event as one line of JSON. Used by `make bench` and handy for
// checking totals against du by hand.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errno_text.h"
#include "scanner/events.h"
#include "scanner/scanner.h"
#include "scanner/tree.h"

using namespace quarrow::scanner;

namespace {

int scan(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == 0) {
    std::fprintf(stderr, "usage: quarrow-scan PATH\n");
    return 2;
  }
  const std::string path = argv[1];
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
  auto handle = start(path, std::move(tx), tree, 1);
  while (auto ev = rx.recv()) {
    if (!ev->is_final()) continue;
    const std::string line =
        ev->to_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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
