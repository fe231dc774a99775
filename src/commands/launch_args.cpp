/*
 * Turns a command line into a LaunchArgs and then into one thing to scan or open. A launch parses
 * its words and makes its paths absolute with resolve_launch_paths; launch_words writes the result
 * back as words, which handed_over_target parses again on the receiving side. launch_target then
 * looks at the disk to choose between opening a saved scan and scanning a folder. Parsing and
 * resolving do not touch the disk, so their results do not depend on what exists there.
 */
#include "commands/launch_args.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "exchange/input.h"

namespace quarrow::commands {

namespace {

// GTK's standard options (gtk_get_option_group): the ones with a value, and
// the one without. GTK parses them itself; they are only recognised here.
constexpr std::array<std::string_view, 4> kToolkitWithValue = {"--display", "--class", "--name",
                                                               "--gtk-module"};
constexpr std::string_view kToolkitFlag = "--g-fatal-warnings";

bool toolkit_with_value(std::string_view name) {
  return std::find(kToolkitWithValue.begin(), kToolkitWithValue.end(), name) !=
         kToolkitWithValue.end();
}

// A relative path joined to the folder it was typed in, lexically: the
// disk is not asked, so a link keeps meaning what it meant to the user.
std::string join(const std::string& folder, std::string_view relative) {
  // Slashes after "./" go too: ".//pics" becomes "pics". Both "." and "./" end up empty and mean
  // the folder itself, while ".." is kept as typed.
  while (relative.starts_with("./")) {
    relative.remove_prefix(2);
    while (relative.starts_with('/')) relative.remove_prefix(1);
  }
  if (relative == ".") relative = {};
  if (relative.empty()) return folder;
  std::string out = folder;
  if (!out.ends_with('/')) out += '/';
  out += relative;
  return out;
}

}  // namespace

LaunchArgs parse_launch_args(const std::vector<std::string>& args) {
  LaunchArgs out;
  // Keeps the first bad word only; parsing goes on after it.
  const auto bad = [&out](const std::string& word) {
    if (!out.error) out.error = word;
  };
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A path replaces any earlier one, and open_scan with it, so in "-f a.json /home" the folder
    // wins and is scanned. A lone "-" counts as an option here and ends as an error unless "--"
    // came before.
    if (!options || !a.starts_with('-')) {
      out.autoscan = a;
      out.open_scan = false;
      continue;
    }
    // Split at the first "=", so "--file=a=b" gives the value "a=b"; without one, substr takes the
    // whole word.
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    if (a == "--") {
      options = false;
    } else if (a == "--help") {
      out.help = true;
    } else if (a == "--version") {
      out.version = true;
    } else if (a == "--exit-after-scan") {
      out.exit_after_scan = true;
    } else if (name == "--autoscan" || name == "--smoke" || a == "-f" || name == "--file") {
      // "-f" has no "=" form: "-f=x" matches nothing here and is reported as unknown.
      const bool file = a == "-f" || name == "--file";
      std::optional<std::string>& path = name == "--smoke" ? out.smoke : out.autoscan;
      // The value is the next word whatever it is, even another option.
      if (eq != std::string::npos && a != "-f")
        path = a.substr(eq + 1);
      else if (i + 1 < args.size())
        path = args[++i];
      else
        bad(a);
      // open_scan describes autoscan alone, so --smoke leaves it as it was.
      if (name != "--smoke" && path) out.open_scan = file;
    } else if (a == kToolkitFlag) {
      out.toolkit.push_back(a);
    } else if (toolkit_with_value(name)) {
      if (eq != std::string::npos)
        out.toolkit.push_back(a);
      else if (i + 1 < args.size())
        out.toolkit.push_back(a + "=" + args[++i]);
      else
        bad(a);
    } else {
      bad(a);
    }
  }
  return out;
}

LaunchArgs parse_launch_args(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse_launch_args(args);
}

std::string launch_usage() {
  return "Usage: quarrow [OPTION...] [PATH]\n"
         "\n"
         "Shows what takes up the space on a disk or in a folder, as a zoomable treemap.\n"
         "PATH is scanned as soon as the window is up; a scan saved in ncdu's JSON\n"
         "format (plain, gzip or zstd) is opened instead, and any other file stands\n"
         "for the folder that holds it. When Quarrow is running already, the running\n"
         "window scans it.\n"
         "\n"
         "Options:\n"
         "  --help                print this help and exit\n"
         "  --version             print the version and exit\n"
         "  --exit-after-scan     quit once the scan of PATH is complete\n"
         "  --autoscan PATH       scan PATH, as PATH alone does\n"
         "  -f, --file FILE       open FILE as a saved scan; - reads it from\n"
         "                        standard input (ncdu -o- | quarrow -f -)\n"
         "  --smoke PATH          self-check: scan PATH unattended, print one\n"
         "                        SMOKE_RESULT line and exit\n"
         "  --                    end of the options: what follows is PATH\n"
         "\n"
         "GTK options:\n"
         "  --display=DISPLAY     X display to use\n"
         "  --class=CLASS         program class as used by the window manager\n"
         "  --name=NAME           program name as used by the window manager\n"
         "  --gtk-module=MODULES  load additional GTK modules\n"
         "  --g-fatal-warnings    make all warnings fatal\n";
}

Result<void> resolve_launch_paths(LaunchArgs& launch, const std::optional<std::string>& cwd) {
  // Empty and absolute paths stay as they are. With cwd "/home/u", "./pics" becomes
  // "/home/u/pics".
  for (std::optional<std::string>* path : {&launch.autoscan, &launch.smoke}) {
    if (!*path || (*path)->empty() || (*path)->starts_with('/')) continue;
    // Standard input, spooled to a file before anything is handed over.
    if (path == &launch.autoscan && launch.open_scan && **path == "-") continue;
    if (!cwd)
      return fail("cannot scan `" + **path +
                  "`: a relative path needs the working folder it was given in, and that "
                  "folder no longer exists; give the whole path");
    **path = join(*cwd, **path);
  }
  return {};
}

// Values go out as a word of their own, which the parser takes whatever it holds, so a path
// starting with "-" survives the round trip.
std::vector<std::string> launch_words(const LaunchArgs& launch) {
  std::vector<std::string> out;
  if (launch.help) out.emplace_back("--help");
  if (launch.version) out.emplace_back("--version");
  if (launch.exit_after_scan) out.emplace_back("--exit-after-scan");
  if (launch.smoke) out.insert(out.end(), {"--smoke", *launch.smoke});
  if (launch.autoscan)
    out.insert(out.end(), {launch.open_scan ? "--file" : "--autoscan", *launch.autoscan});
  return out;
}

std::string launch_folder(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return path;
  // A file's path never ends in "/" (stat would have refused it).
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Steps back over repeated slashes: "/a//b" gives "/a". For "/b" nothing but slashes is left,
  // which means the root "/".
  const size_t end = path.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

LaunchTarget launch_target(const std::string& path) {
  struct stat st;
  // The content is looked at only for a regular file, so a folder or a pipe is never opened to
  // test it.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && exchange::looks_like_export(path))
    return {path, true};
  return {launch_folder(path), false};
}

std::optional<LaunchTarget> handed_over_target(const std::vector<std::string>& argv) {
  // Guards the begin() + 1 below, which needs at least one element.
  if (argv.empty()) return std::nullopt;
  const LaunchArgs handed = parse_launch_args(std::vector(argv.begin() + 1, argv.end()));
  // Only autoscan counts: a --smoke path alone gives nothing. A "-" for standard input fails the
  // "/" test too.
  if (handed.error || !handed.autoscan || !handed.autoscan->starts_with('/')) return std::nullopt;
  // Given with -f, so the content test in launch_target is bypassed.
  if (handed.open_scan) return LaunchTarget{*handed.autoscan, true};
  return launch_target(*handed.autoscan);
}

}  // namespace quarrow::commands
