// The command line shared by the desktop application and quarrow-host.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace quarrow::commands {

struct LaunchArgs {
  bool exit_after_scan = false;
  std::optional<std::string> autoscan;
  // `autoscan` was given with -f: a saved scan to open whatever its
  // content ("-" is standard input until the launch spools it).
  bool open_scan = false;
  std::optional<std::string> smoke;  // present: smoke mode on
  bool help = false;
  bool version = false;
  // GTK's own options, for the toolkit, each one word ("--display=:1",
  // "--g-fatal-warnings") whichever form it was given in.
  std::vector<std::string> toolkit;
  // The first word that is no option we know or lacks its value: the
  // desktop application prints the usage and exits 2.
  std::optional<std::string> error;

  // The path the page-load bridge scans: the smoke path wins.
  std::optional<std::string> bridge_path() const { return smoke ? smoke : autoscan; }
};

// Arguments after the program name, read left to right. The last path
// given wins (a launcher handing over several paths gets the last one
// scanned). Known options: --help, --version, --exit-after-scan,
// --autoscan PATH, --smoke PATH (their value is the next word, whatever it
// is), GTK's standard ones (--display, --class, --name, --gtk-module, with
// their value as the next word or after "="; --g-fatal-warnings); "--" ends
// the options; -f FILE (--file FILE, --file=FILE) opens FILE as a saved
// scan, "-" meaning standard input. Any other word that starts with "-"
// sets `error`.
LaunchArgs parse_launch_args(const std::vector<std::string>& args);
LaunchArgs parse_launch_args(int argc, char** argv);

// The usage text that --help prints (and a usage error, on standard error).
std::string launch_usage();

// Makes the launch's paths absolute against `cwd`, the working folder the
// launch was started in (nothing when it is gone), without touching the
// disk: a relative path means the folder it was typed in, and only this
// process knows that folder. A relative path with no working folder is an
// error; absolute paths need none.
Result<void> resolve_launch_paths(LaunchArgs& launch, const std::optional<std::string>& cwd);

// The arguments that stand for `launch` (its toolkit options left out):
// parse_launch_args of them gives `launch` back. What a second launch
// hands to the running instance.
std::vector<std::string> launch_words(const LaunchArgs& launch);

// The folder that a path from a launcher stands for. A file manager's "Open
// With" and the desktop entry's %F may hand over a file: it means the folder
// that holds it ("." for a bare name). A folder, a link to one, and a path
// that does not exist (start_scan refuses it with its own message) are taken
// as they are.
std::string launch_folder(const std::string& path);

// What a path from the command line or a launcher asks for: a file whose
// content is a saved scan (ncdu's export, plain, gzip or zstd, told by its
// bytes, never by its name alone) is opened as it is; anything else is
// scanned, a file standing for its folder as launch_folder says.
struct LaunchTarget {
  std::string path;
  bool open_scan = false;
};
LaunchTarget launch_target(const std::string& path);

// What a second launch's argv (program name first) asks for, as
// launch_target gives it (a path given with -f is opened whatever it
// holds): nothing for a bare launch, for arguments that do not parse, or
// for a path that is not absolute (a second launch resolves its paths
// itself, and the running instance's own working folder means nothing to
// them).
std::optional<LaunchTarget> handed_over_target(const std::vector<std::string>& argv);

}  // namespace quarrow::commands
