// The process entry of the desktop application.
#pragma once

namespace quarrow {

// Parses the command line, takes the single-instance guard, builds the
// configuration and the application and runs its event loop. Never returns
// normally: the process ends with the application's exit code.
[[noreturn]] void run(int argc, char** argv);

}  // namespace quarrow
