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
// wins and unknown "--" options are ignored, never an error.
LaunchArgs parse_launch_args(const std::vector<std::string>& args);
LaunchArgs parse_launch_args(int argc, char** argv);

}  // namespace quarrow::commands
