// The process entry of the desktop application.
#pragma once

namespace quarrow {

namespace shell {
struct AppConfig;
}

// Called on the configuration thread with the compiled-in configuration
// before anything uses it. The product passes none; test builds of the whole
// application use it to point the update installer at a local server.
using ConfigAdjuster = void (*)(shell::AppConfig&);

// Parses the command line, takes the single-instance guard, builds the
// configuration and the application and runs its event loop. Never returns
// normally: the process ends with the application's exit code.
[[noreturn]] void run(int argc, char** argv, ConfigAdjuster adjust = nullptr);

}  // namespace quarrow
