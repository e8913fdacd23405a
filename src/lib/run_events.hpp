// What the application does for the shell's run events.
//
// An exit request is held back while the scratchpad or the notetaker window still has to save:
// the scratchpad page is asked first; then the notetaker and hub pages are asked, or, when no
// page can answer, the note-taker is stopped on the blocking pool and the exit asked for again
// once it is idle. Every exit request of the application itself uses code 0, so the handshake
// repeats until both windows approved or nothing is left to save. A restart's request
// (kRestartExitCode) is held back the same way, so a restart never loses unsaved edits; a
// cancelled handshake withdraws the restart as it gives up the quit.
//
// A page that lost its state (its web process ended, or it loaded anew) can no longer answer:
// its ready flag is cleared, and a notetaker close that waited for its answer is cancelled, so
// that it holds no quit back for ever. A microphone check that the page started ends with it, as
// it does when the window goes.
//
// Focus of any window and a reopen re-arm the function-key tap; a reopen also shows the hub. At
// the end of the loop the keyboard monitor is removed, once. Main thread only.
#pragma once

#include "app_context/app_handle.hpp"
#include "platform/app_loop.hpp"

namespace corvane::lib {

void handle_run_event(app_context::AppHandle& app, platform::RunEvent& event);

}  // namespace corvane::lib
