// The requests and answers around the close handshakes: asking the scratchpad and notetaker
// pages to save (for a quit or for closing their window), and settling a pending notetaker close
// when the note-taker had to be stopped without a page to answer.
//
// Emission failures are ignored throughout: a page that cannot be asked simply is not asked.
// Every function may be called from any thread; none holds a lock while it emits.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "app_context/app_handle.hpp"
#include "events/emitter.hpp"
#include "windows/close_states.hpp"

namespace corvane::windows {

// What a quit needs of the note-taker: a meeting that records is stopped, and the caller waits
// until the note-taker is idle. The note-taker's coordinator provides it as a managed service.
class NotetakerQuitStop {
 public:
  NotetakerQuitStop() = default;
  NotetakerQuitStop(const NotetakerQuitStop&) = delete;
  NotetakerQuitStop& operator=(const NotetakerQuitStop&) = delete;
  virtual ~NotetakerQuitStop() = default;

  // Blocks for up to 180 s; true when the note-taker is idle. Never called on the main thread.
  virtual bool stop_and_wait_idle() = 0;
};

// Sends "scratchpad://close-request" with `quit` to the window "scratchpad" only.
void request_scratchpad_close(app_context::AppHandle& app, bool quit);

// Sends "notetaker://close-request" {quit, the current request id (0 when the state is missing or
// its lock poisoned), cancelled false} to "notetaker", and for a quit to "hub" as well.
void request_notetaker_close(app_context::AppHandle& app, bool quit);

// Sends "notetaker://close-request" with `request` to the window `label` only.
expected<void, events::EmitError> emit_close_request_to(app_context::AppHandle& app,
                                                        std::string_view label,
                                                        const NotetakerCloseRequest& request);

// When a close with `request_id` is pending: clears pending and stop_started and the
// scratchpad's approval, and tells "hub" and "notetaker" that the request was cancelled. For an
// exit that proceeds all the same.
void clear_pending_close(app_context::AppHandle& app, std::uint64_t request_id);

// Gives up the quit of a pending close with `request_id`: clears it as clear_pending_close does
// and, unless its exit was approved already, withdraws a restart that waited for it, so that a
// later quit quits instead of restarting.
void cancel_pending_close(app_context::AppHandle& app, std::uint64_t request_id);

// When a close with `request_id` is pending and its stop has started: approves the exit and asks
// for it again (code 0). The approval is given under the state's lock, so a cancel either comes
// first and prevents it or sees it and lets the exit (or restart) go on.
void complete_pending_close(app_context::AppHandle& app, std::uint64_t request_id);

// The blocking job of a quit that no page can answer: stops the note-taker and completes the
// pending close, or cancels it and shows the notetaker window when the note-taker did not become
// idle.
void close_after_exit_request(app_context::AppHandle& app, NotetakerQuitStop& stop,
                              std::uint64_t request_id);

// Brings the notetaker panel forward with the keyboard, above other applications' windows, on
// the main thread; nothing when it is not registered. Failures are ignored.
void show_notetaker_panel(app_context::AppHandle& app);

}  // namespace corvane::windows
