#include "lib/run_events.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "app_context/service_lookups.hpp"
#include "audio/devices.hpp"
#include "runtime/runtime.hpp"
#include "windows/close_handshake.hpp"
#include "windows/hub.hpp"

namespace corvane::lib {
namespace {

// Steps of the close handshake; answers whether the exit must wait.
bool must_wait_for_pages(app_context::AppHandle& app) {
  if (auto scratchpad = app_context::lookup_scratchpad_window(app.services)) {
    if (scratchpad->ready && !scratchpad->quit_approved) {
      windows::request_scratchpad_close(app, true);
      return true;
    }
  }
  auto notetaker = app_context::lookup_notetaker_window(app.services);
  if (!notetaker || notetaker->exit_approved) return false;

  std::uint64_t request_id = 0;
  bool ask_pages = false;
  {
    auto close = notetaker->close.lock();
    if (!close || (*close)->pending) return true;
    request_id = ++(*close)->request_id;
    (*close)->pending = true;
    (*close)->stop_started = false;
    (*close)->notetaker_answered = false;
    (*close)->hub_answered = false;
    ask_pages = notetaker->notetaker_ready || notetaker->hub_ready;
    if (!ask_pages) (*close)->stop_started = true;
  }
  if (ask_pages) {
    windows::request_notetaker_close(app, true);
    return true;
  }
  // No page can answer: stop the note-taker itself, off the main thread.
  auto stop = app_context::lookup_notetaker_quit_stop(app.services);
  if (!stop) {
    // Nothing can stop it, so the exit goes on: a restart that asked for it still restarts.
    windows::clear_pending_close(app, request_id);
    return false;
  }
  bool started = app.runtime.spawn_blocking(
      [&app, stop, request_id] { windows::close_after_exit_request(app, *stop, request_id); });
  if (!started) windows::cancel_pending_close(app, request_id);
  return true;
}

// A restart waits like a quit: the pages save first.
void on_exit_requested(app_context::AppHandle& app, platform::RunEvent& event) {
  if (must_wait_for_pages(app)) event.prevent_exit();
}

// A page whose state is gone: it is no longer ready, and a pending close that it had not
// answered yet is cancelled, since its answer will never come, unless the other page is ready
// and still to answer (its answer then settles the close without this one).
void forget_page(app_context::AppHandle& app, std::string_view label) {
  if (label == "scratchpad") {
    if (auto scratchpad = app_context::lookup_scratchpad_window(app.services))
      scratchpad->ready = false;
    return;
  }
  if (label != "notetaker" && label != "hub") return;
  auto notetaker = app_context::lookup_notetaker_window(app.services);
  if (!notetaker) return;
  bool notetaker_page = label == "notetaker";
  std::atomic<bool>& ready = notetaker_page ? notetaker->notetaker_ready : notetaker->hub_ready;
  const std::atomic<bool>& other_ready =
      notetaker_page ? notetaker->hub_ready : notetaker->notetaker_ready;
  bool was_ready = ready.exchange(false);
  std::optional<std::uint64_t> stuck;
  if (auto close = notetaker->close.lock()) {
    bool answered = notetaker_page ? (*close)->notetaker_answered : (*close)->hub_answered;
    bool other_answered = notetaker_page ? (*close)->hub_answered : (*close)->notetaker_answered;
    bool other_will_answer = other_ready && !other_answered;
    if (was_ready && (*close)->pending && !(*close)->stop_started && !answered &&
        !other_will_answer) {
      stuck = (*close)->request_id;
    }
  }
  if (stuck) windows::cancel_pending_close(app, *stuck);
}

// A microphone check belongs to the page that started it: it ends with that page. Stopping the
// capture may wait for its thread, so it runs off the main thread.
void end_microphone_check_of(app_context::AppHandle& app, const std::string& label) {
  auto check = app_context::lookup_microphone_check(app.services);
  if (!check) return;
  (void)app.runtime.spawn_blocking([check, label] { check->window_gone(label); });
}

// On the main thread: the re-arm never waits for a tap to come up.
void rearm_function_key_tap(app_context::AppHandle& app) {
  if (app.hooks.rearm_function_key_tap) app.hooks.rearm_function_key_tap();
}

}  // namespace

void handle_run_event(app_context::AppHandle& app, platform::RunEvent& event) {
  switch (event.kind) {
    case platform::RunEvent::Kind::exit_requested:
      on_exit_requested(app, event);
      break;
    case platform::RunEvent::Kind::window:
      if (event.window.kind == platform::WindowEvent::Kind::focused) rearm_function_key_tap(app);
      if (event.window.kind == platform::WindowEvent::Kind::page_reset) {
        forget_page(app, event.window.label);
        end_microphone_check_of(app, event.window.label);
      }
      if (event.window.kind == platform::WindowEvent::Kind::destroyed) {
        end_microphone_check_of(app, event.window.label);
      }
      break;
    case platform::RunEvent::Kind::reopen:
      rearm_function_key_tap(app);
      windows::show_hub(app);
      break;
    case platform::RunEvent::Kind::exit:
      if (auto remove = std::exchange(app.hooks.remove_keyboard_monitor, nullptr)) remove();
      break;
  }
}

}  // namespace corvane::lib
