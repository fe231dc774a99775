// quarrow-test: the desktop application as shipped, plus the hooks that the
// whole-application tests drive it by, all read from the environment:
//
//   QUARROW_TEST_SCRIPT           a script file evaluated in the main page once
//                                 its first load has finished
//   QUARROW_TEST_TRAY_SCRIPT      the same for the tray-menu page
//   QUARROW_TEST_IGNORE_COMMAND   a command whose calls are refused before
//                                 they reach the program (a page that never
//                                 sends it)
//   QUARROW_TEST_UPDATE_ENDPOINT  the update installer's manifest address,
//   QUARROW_TEST_UPDATE_PUBKEY    signing key
//   QUARROW_TEST_UPDATE_CA_FILE   and the trust anchor for its server
//   QUARROW_TEST_NO_FILE_DROP     the main window takes no dropped folders,
//                                 as if its configuration said so
//
// A script runs with everything its page may do, and no more: the window's
// own command list applies to it. Built with the tests only and never
// installed; the shipped `quarrow` links none of this file, which the build's
// own test checks in its strings.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "app/run.h"
#include "base/logging.h"
#include "shell/config.h"
#include "shell/shell.h"

namespace {

using quarrow::shell::App;
using quarrow::shell::PageLoad;
using quarrow::shell::Window;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void config_from_environment(quarrow::shell::AppConfig& config) {
  if (const char* v = std::getenv("QUARROW_TEST_UPDATE_ENDPOINT")) config.update_endpoint = v;
  if (const char* v = std::getenv("QUARROW_TEST_UPDATE_PUBKEY")) config.update_pubkey = v;
  if (const char* v = std::getenv("QUARROW_TEST_UPDATE_CA_FILE")) config.update_ca_file = v;
  if (!env("QUARROW_TEST_NO_FILE_DROP").empty())
    for (auto& window : config.windows) window.file_drop = false;
}

void test_hooks(quarrow::shell::Handlers& handlers) {
  // Window label → script still to run; each runs once, in the first page
  // its window finishes loading (a rebuilt tray menu gets none).
  auto scripts = std::make_shared<std::map<std::string, std::string>>();
  for (const auto& [label, var] : {std::pair{"main", "QUARROW_TEST_SCRIPT"},
                                   std::pair{"tray-menu", "QUARROW_TEST_TRAY_SCRIPT"}}) {
    if (std::string path = env(var); !path.empty()) (*scripts)[label] = read_file(path);
  }
  if (!scripts->empty()) {
    handlers.page_load = [inner = std::move(handlers.page_load), scripts](App& app, Window& w,
                                                                          PageLoad event) {
      if (inner) inner(app, w, event);
      if (event != PageLoad::Finished) return;
      auto it = scripts->find(w.label());
      if (it == scripts->end()) return;
      // The script's own value (often a promise) is not wanted back.
      std::string script = std::move(it->second) + "\n;void 0;";
      scripts->erase(it);
      w.eval(script, [label = w.label()](quarrow::Result<void> ran) {
        if (!ran) QLOG_ERROR("brelt::shell", "test script in `{}` failed: {}", label, ran.error());
      });
    };
  }

  if (std::string ignored = env("QUARROW_TEST_IGNORE_COMMAND"); !ignored.empty()) {
    handlers.command = [inner = std::move(handlers.command), ignored](
                           App& app, const std::string& window, const std::string& name,
                           const nlohmann::json& args, quarrow::Reply reply) {
      if (name == ignored) return reply(quarrow::fail("ignored by the test hook"));
      inner(app, window, name, args, std::move(reply));
    };
  }
}

}  // namespace

int main(int argc, char** argv) {
  quarrow::app::Extensions extensions;
  extensions.config = config_from_environment;
  extensions.handlers = test_hooks;
  quarrow::app::run(argc, argv, extensions);
}
