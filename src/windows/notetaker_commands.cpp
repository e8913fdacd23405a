/*
 * Carries out what the notetaker and hub pages ask: opening a note, reporting ready and answering
 * a close request. For a quit, each answer is recorded under the close state's lock. The call that
 * finds no ready page left to answer claims the stop, releases the lock, stops the note-taker and
 * then completes or cancels the pending close. A page can also give the quit up.
 */
#include "windows/notetaker_commands.hpp"

#include "app_context/service_lookups.hpp"
#include "notetaker/commands.hpp"
#include "notetaker/recording.hpp"
#include "windows/close_handshake.hpp"

namespace corvane::windows {

using notetaker::NotetakerError;
using notetaker::NotetakerResult;

NotetakerResult<notetaker::NotetakerNote> open_notetaker_note(
    const std::string& window, app_context::AppHandle& app,
    notetaker::NotetakerCoordinator& coordinator, const std::string& id) {
  auto note = notetaker::select_notetaker_note(window, coordinator, id);
  if (note) show_notetaker_panel(app);
  return note;
}

NotetakerResult<void> ready_notetaker(const std::string& window, NotetakerWindowState& state) {
  if (auto caller = notetaker::check_caller_window(window); !caller) return caller;
  (window == notetaker::kHubWindowLabel ? state.hub_ready : state.notetaker_ready) = true;
  return {};
}

NotetakerResult<void> finish_notetaker_close(const std::string& window, app_context::AppHandle& app,
                                             notetaker::NotetakerCoordinator& coordinator,
                                             bool quit, std::uint64_t request_id) {
  if (auto caller = notetaker::check_caller_window(window); !caller) return caller;
  const bool from_hub = window == notetaker::kHubWindowLabel;
  if (!quit) {
    // A plain close only hides the window; the recording goes on.
    if (!from_hub && !app.platform.windows->hide_window(notetaker::kNotetakerWindowLabel)) {
      return unexpected(NotetakerError::busy);
    }
    return {};
  }
  auto state = app_context::lookup_notetaker_window(app.services);
  if (!state) return {};
  {
    auto close = state->close.lock();
    // An answer to a request that was cancelled or replaced reports success and changes nothing,
    // as does one that meets a poisoned lock.
    if (!close || !(*close)->pending || (*close)->request_id != request_id) return {};
    NotetakerCloseState& s = **close;
    (from_hub ? s.hub_answered : s.notetaker_answered) = true;
    // Every page that reported ready answers before the stop; a page that answers counts even
    // when it never did.
    if (from_hub && state->notetaker_ready && !s.notetaker_answered) return {};
    // With both pages ready, the first answer returns here or just above and the second goes on;
    // with only the hub ready, its answer alone is enough.
    if (state->hub_ready && !s.hub_answered) return {};
    if (s.stop_started) return {};
    // Set before the lock is released, so that a repeated answer cannot start a second stop;
    // complete_pending_close requires it too.
    s.stop_started = true;
  }
  // This value stands if the stop throws, so the page gets busy. The lock must be free by now,
  // because settling the close takes it again.
  NotetakerResult<void> stopped = unexpected(NotetakerError::busy);
  try {
    stopped = notetaker::stop_and_wait_idle(coordinator);
  } catch (...) {
    // A stop that could not finish leaves the quit to be cancelled, as a failed one does.
  }
  if (stopped) {
    // If the close was cancelled during the wait, pending is already false and this approves no
    // exit.
    complete_pending_close(app, request_id);
    return {};
  }
  cancel_pending_close(app, request_id);
  return stopped;
}

void abandon_notetaker_close(const std::string& window, app_context::AppHandle& app, bool quit,
                             std::uint64_t request_id) {
  // With no result to return, a plain close or a wrong window is dropped silently, where
  // cancel_notetaker_close returns the window error.
  if (!quit || !notetaker::check_caller_window(window)) return;
  cancel_pending_close(app, request_id);
}

NotetakerResult<void> cancel_notetaker_close(const std::string& window, app_context::AppHandle& app,
                                             std::uint64_t request_id) {
  if (auto caller = notetaker::check_caller_window(window); !caller) return caller;
  cancel_pending_close(app, request_id);
  return {};
}

}  // namespace corvane::windows
