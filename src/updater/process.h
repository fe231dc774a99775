// The process service's restart: run the installed program again, in this
// process, with the arguments it was started with.
//
// The program file is resolved once at start (remember_launch), because after
// an update has been renamed over it /proc/self/exe names the replaced,
// deleted file ("... (deleted)"), and exec'ing that would start the old
// version or nothing at all.
#pragma once

#include <string>
#include <vector>

#include "updater/result.h"

namespace updater {

struct LaunchRecord {
  std::string executable;         // absolute path of the program file
  std::vector<std::string> argv;  // argv[0] included, as received
};

// Call first thing in main(); later calls replace the record.
void remember_launch(int argc, char** argv);
// The remembered record (empty until remember_launch ran).
LaunchRecord launch_record();
// Resolves /proc/self/exe and copies argv; for remember_launch and tests.
LaunchRecord make_launch_record(int argc, char** argv);

// Replaces this process with record.executable. Descriptors other than
// stdin/out/err are closed for the new image (the single-instance socket in
// particular: an inherited listening socket would make the new instance find
// "another" instance, hand its arguments to itself and quit), and the signal
// mask is cleared. Returns only on failure, with "restart failed: ...".
Result<void> restart(const LaunchRecord& record);
// restart(launch_record()).
Result<void> restart();

}  // namespace updater
