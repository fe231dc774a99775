// The process service's restart: run the installed program again, in this
// process, with the arguments it was started with.
//
// The program file is resolved once at start (make_launch_record), because
// after an update has been renamed over it /proc/self/exe names the replaced,
// deleted file ("... (deleted)"), and exec'ing that would start the old
// version or nothing at all.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace quarrow::updater {

struct LaunchRecord {
  std::string executable;         // absolute path of the program file
  std::vector<std::string> argv;  // argv[0] included, as received
};

// Resolves /proc/self/exe (argv[0] if it cannot be read) once at start.
LaunchRecord make_launch_record(std::vector<std::string> argv);

// Replaces this process with record.executable. Descriptors other than
// stdin/out/err are closed for the new image (the single-instance socket in
// particular: an inherited listening socket would make the new instance find
// "another" instance, hand its arguments to itself and quit), and the signal
// mask is cleared. Returns only on failure, with "restart failed: ...".
Result<void> restart(const LaunchRecord& record);

}  // namespace quarrow::updater
