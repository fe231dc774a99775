#include "commands/launch_args.h"

#include <sys/stat.h>

namespace quarrow::commands {

LaunchArgs parse_launch_args(const std::vector<std::string>& args) {
  LaunchArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "--exit-after-scan") {
      out.exit_after_scan = true;
    } else if (a == "--autoscan" && i + 1 < args.size()) {
      // The next argument is taken whatever it is, even another option.
      out.autoscan = args[++i];
    } else if (a == "--smoke" && i + 1 < args.size()) {
      out.smoke = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      // Unknown options (and a trailing --autoscan/--smoke) are ignored so
      // that launchers adding their own flags do not break start-up.
    } else {
      out.autoscan = a;
    }
  }
  return out;
}

LaunchArgs parse_launch_args(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse_launch_args(args);
}

std::string launch_folder(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return path;
  // A file's path never ends in "/" (stat would have refused it).
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  const size_t end = path.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

}  // namespace quarrow::commands
