// The application's run on this system: the GTK shell with the application's identity and page
// protection, the managed services with the event registry, the async runtime, the command
// handler, the setup hook and the run-event handler; then the shell's loop on the calling (main)
// thread until an exit proceeds. A second launch by the same user shows the running instance's
// hub and ends.
#pragma once

#include <string>
#include <vector>

namespace corvane::lib {

// Answers the exit status. `args` are the program's arguments, argv[0] first; a restart starts
// the program with them again.
int run_app(std::vector<std::string> args);

}  // namespace corvane::lib
