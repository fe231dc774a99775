#include "commands/desktop.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "base/logging.h"
#include "commands/paths.h"
#include "commands/wire.h"
#include "scanner/text.h"

namespace quarrow::commands {

std::optional<std::string> open_explorer(Launcher& launcher, const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;  // names no file at all
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return reveal_item(launcher, path);
  auto parent = parent_path(path);
  if (!parent) return std::nullopt;
  auto opened = open_folder(launcher, *parent);
  if (!opened && opened.error() == NO_FOLDER_PROGRAM) return parent;
  return std::nullopt;  // shown, or no folder there to show
}

Result<std::string> open_folder(Launcher& launcher, const std::string& dir) {
  struct stat st;
  if (dir.find('\0') != std::string::npos || ::stat(dir.c_str(), &st) != 0)
    return fail("no such folder");
  if (!S_ISDIR(st.st_mode)) return fail("not a folder");
  return start_folder_opener(launcher, dir);
}

nlohmann::ordered_json open_log_dir(Launcher& launcher) {
  auto dir = base::logging::log_dir();
  if (!dir) {
    base::logging::emit("ERROR", "open_log_dir: logging not initialized, nothing to open");
    return false;
  }
  // The user may have deleted the folder since start-up.
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  auto opened = open_folder(launcher, *dir);
  if (!opened) {
    base::logging::emit("ERROR", base::format("open_log_dir: {} not shown: {}", debug_quoted(*dir),
                                              opened.error()));
    return {{"folder", scanner::lossy_utf8(*dir)}};
  }
  base::logging::emit(
      "INFO", base::format("open_log_dir: revealed {} via {}", debug_quoted(*dir), opened.value()));
  return true;
}

namespace {

// A rule is an object of strings, two levels deep in the file. Anything far
// deeper is not a rules file, and following it would cost more than the
// parse: the reply is written out recursively, and so is the page's copy.
constexpr size_t kMaxRulesDepth = 64;

}  // namespace

nlohmann::ordered_json parse_user_rules(std::string_view text) {
  if (json_nesting_exceeds(text, kMaxRulesDepth)) return nlohmann::ordered_json::array();
  // Ordered so the entries come back exactly as the user wrote them; the
  // parser refuses invalid UTF-8, as a text read would.
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return nlohmann::ordered_json::array();
  return parsed;
}

nlohmann::ordered_json load_user_rules(const std::optional<std::string>& dir) {
  auto empty = nlohmann::ordered_json::array();
  if (!dir || dir->empty()) return empty;
  std::ifstream in(*dir + "/rules.json", std::ios::binary);
  if (!in) return empty;
  std::stringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return empty;
  return parse_user_rules(buf.str());
}

nlohmann::ordered_json load_user_rules(std::initializer_list<std::optional<std::string>> dirs) {
  for (const auto& dir : dirs) {
    struct stat st;
    if (dir && !dir->empty() && ::lstat((*dir + "/rules.json").c_str(), &st) == 0)
      return load_user_rules(dir);
  }
  return nlohmann::ordered_json::array();
}

}  // namespace quarrow::commands
