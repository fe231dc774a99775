// The process entry of the desktop application.
#pragma once

namespace quarrow::shell {
struct AppConfig;
struct Handlers;
}  // namespace quarrow::shell

namespace quarrow::app {

// What a build of the whole application for tests adds at start-up (the
// update server, pages driven by a script). The product's main passes none,
// so the shipped program carries none of it: each piece lives in the test
// program's own source.
struct Extensions {
  // Called on the configuration thread with the compiled-in configuration
  // before anything uses it.
  void (*config)(shell::AppConfig&) = nullptr;
  // Called once with the handlers start-up installs, before the application
  // is built; may wrap them.
  void (*handlers)(shell::Handlers&) = nullptr;
};

// Parses the command line, takes the single-instance guard, builds the
// configuration and the application and runs its event loop. Never returns
// normally: the process ends with the application's exit code.
[[noreturn]] void run(int argc, char** argv, const Extensions& extensions = {});

}  // namespace quarrow::app
