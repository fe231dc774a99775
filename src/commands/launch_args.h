// The command line shared by the desktop application and quarrow-host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarrow::commands {

struct LaunchArgs {
  bool exit_after_scan = false;
  std::optional<std::string> autoscan;
  std::optional<std::string> smoke;  // present: smoke mode on

  // The path the page-load bridge scans: the smoke path wins.
  std::optional<std::string> bridge_path() const { return smoke ? smoke : autoscan; }
};

// Arguments after the program name. Read left to right; the last path given
// wins (a launcher handing over several paths gets the last one scanned) and
// unknown "--" options are ignored, never an error.
LaunchArgs parse_launch_args(const std::vector<std::string>& args);
LaunchArgs parse_launch_args(int argc, char** argv);

// The folder that a path from a launcher stands for. A file manager's "Open
// With" and the desktop entry's %F may hand over a file: it means the folder
// that holds it ("." for a bare name). A folder, a link to one, and a path
// that does not exist (start_scan refuses it with its own message) are taken
// as they are.
std::string launch_folder(const std::string& path);

}  // namespace quarrow::commands
