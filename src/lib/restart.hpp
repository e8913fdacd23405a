// Restarting the application (the restart_app command).
//
// A restart is an exit that starts the program again: the shell is told to restart once its loop
// ends, and an exit is requested with kRestartExitCode. The close handshake holds it back as it
// holds back a quit, so the scratchpad and notetaker pages save their edits before the program
// goes; once they approved (or there is nothing to save) the exit proceeds and the program
// starts again. A handshake given up (a page cancels, the note-taker does not stop) withdraws the
// restart with the quit, so the user's next quit quits. If the request cannot be delivered, the
// restart happens at once. Returns without waiting, from any thread (the simulated shell then
// records the restart when its loop ends).
#pragma once

#include "platform/app_loop.hpp"

namespace corvane::lib {

// The exit code of a restart's exit request: the largest signed 32-bit value.
inline constexpr int kRestartExitCode = 2147483647;

void restart_app(platform::AppLoop& loop);

}  // namespace corvane::lib
