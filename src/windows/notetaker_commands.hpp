// The note-taker's commands that reach its window: opening a note brings the notetaker panel
// forward, the pages report that they are loaded, and they answer or cancel the notetaker's
// close handshake.
//
// A quit asks every ready page (the notetaker and the hub) to save; each answers with
// finish_notetaker_close. The answer that is the last one awaited stops the note-taker and waits
// until it is idle (up to 180 s), then lets the exit go on, or cancels the quit and answers why.
// An answer for another request, or when none is pending, changes nothing. Every command first
// checks the calling window ("notetaker" or "hub", else "busy"). The window state's lock is held
// only for its flags, never across an emission or the wait.
#pragma once

#include <cstdint>
#include <string>

#include "app_context/app_handle.hpp"
#include "notetaker/coordinator.hpp"
#include "windows/close_states.hpp"

namespace corvane::windows {

// select_notetaker_note, and on success shows the notetaker panel.
notetaker::NotetakerResult<notetaker::NotetakerNote> open_notetaker_note(
    const std::string& window, app_context::AppHandle& app,
    notetaker::NotetakerCoordinator& coordinator, const std::string& id);

// Marks the calling page ("hub", or else "notetaker") as loaded and listening for close
// requests.
notetaker::NotetakerResult<void> ready_notetaker(const std::string& window,
                                                 NotetakerWindowState& state);

// The page's answer to a close request. Without quit, the notetaker page's answer hides its
// window ("busy" when that fails) and the hub's does nothing. With quit, see above: the stop's
// failure ("busy" when it did not come to rest in time, "capture_failed" when the capture still
// holds the microphone) cancels the quit and is the answer. Blocks; never on the main thread.
notetaker::NotetakerResult<void> finish_notetaker_close(
    const std::string& window, app_context::AppHandle& app,
    notetaker::NotetakerCoordinator& coordinator, bool quit, std::uint64_t request_id);

// finish_notetaker_close's answer when its body could not run at all (the runtime refused the
// work): a quit answer cancels that quit, as a failed stop does, so that it does not stay open
// and hold every later quit back. Nothing for a plain close or another caller.
void abandon_notetaker_close(const std::string& window, app_context::AppHandle& app, bool quit,
                             std::uint64_t request_id);

// Cancels the quit with that id, if it is still pending.
notetaker::NotetakerResult<void> cancel_notetaker_close(const std::string& window,
                                                        app_context::AppHandle& app,
                                                        std::uint64_t request_id);

}  // namespace corvane::windows
