// The application's run: the event registry, the shell with the application's identity and page
// protection, the managed services, the async runtime, the command handler, the setup hook and
// the run-event handler; then the shell's loop on the calling (main) thread until an exit
// proceeds. A second launch by the same user shows the running instance's hub and ends.
//
// The platform is chosen once here: this system's (linux::make_platform: GTK shell, PulseAudio,
// the X11 desktop, ...) unless the run is simulated: with the argument "--simulated" every
// facility is simulated (sim::make_platform: no windows on screen, no pages, no audio devices, no
// sounds; the simulated desktop has one application with an empty text field in front), for
// demos and end-to-end runs without a desktop. Both keep their data in the same private data
// directory. SIGINT and SIGTERM quit through the close handshake. A shell that cannot be built (no
// display; no data directory for the simulated one) ends the program with "Corvane failed to build:
// " and the reason, aborting.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/frontend_assets.hpp"

namespace corvane::lib {

// What the program's arguments (argv[0] first) ask for: a run, simulated or not, the usage, or
// nothing known (the first unknown argument). The environment plays no part.
struct RunRequest {
  enum class Kind { run, help, unknown };
  Kind kind = Kind::run;
  bool simulated = false;
  std::string unknown;
};
RunRequest read_arguments(const std::vector<std::string>& args);

// The usage text that --help prints and an unknown argument follows with.
std::string_view usage_text();

// Answers the exit status: 0 after --help, 2 for an unknown argument (nothing starts), else the
// run's. A restart starts the program with `args` again. The configuration is built around
// `frontend`, the embedded front end; when it cannot be built the program says so on standard
// error and answers 101 before anything else starts.
int run_app(std::vector<std::string> args,
            std::span<const platform::EmbeddedAsset> frontend = frontend_assets());

}  // namespace corvane::lib
