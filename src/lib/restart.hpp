// Restarting the application (the restart_app command).
//
// On the main thread the shell cleans up and starts the program again at once, without an exit
// request, so no close handshake takes place. From any other thread the shell is told to restart
// after its loop, and an exit is requested with kRestartExitCode, which the handshake never holds
// back (its requests to the pages still go out); the caller then waits for the process to end.
// If the request cannot be delivered, the restart happens at once. Does not return, except with
// the simulated shell.
#pragma once

#include "platform/shell.hpp"

namespace corvane::lib {

// The exit code of a restart's exit request: the largest signed 32-bit value.
inline constexpr int kRestartExitCode = 2147483647;

void restart_app(platform::Shell& shell);

}  // namespace corvane::lib
