// What the bar's controls do: the bar reports a click or a menu choice as a small numeric code
// through one C callback; the callback only queues the action, and the UI action thread carries
// the actions out one after the other (dictation toggle, cancel and accept, the language, the
// hub's settings, the scratchpad, the meeting's note, pause, stop and resume); the dictation
// toggle is toggle.hpp's, shared with the tray.
//
// Threads: bar_action_callback runs on the main thread inside the bar's event handling and never
// waits. The UI action thread looks windows up and emits from its own thread, posts panel work to
// the main thread, and hands the dictation's cancel and accept and the meeting actions to the
// blocking pool. A meeting action that fails sends "notetaker://action-error" with its code to
// every window and brings the notetaker window up. A language change takes the settings-write
// lock, so it never interleaves with a settings update.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "native_bar/bar_state.hpp"
#include "zarqo/bar.h"

namespace corvane::native_bar {

// The actions behind the bar's codes, in code order (1 to 12; code 6 is none and is dropped).
enum class BarActionKind : std::uint32_t {
  next_language = 1,
  toggle_dictation = 2,
  cancel_recording = 3,
  accept_recording = 4,
  select_language = 5,
  hub_language_settings = 7,
  toggle_scratchpad = 8,
  open_notetaker_note = 9,
  pause_meeting = 10,
  stop_meeting = 11,
  resume_meeting = 12,
};

struct BarAction {
  BarActionKind kind = BarActionKind::toggle_dictation;
  std::string language;  // select_language: the code chosen
  bool operator==(const BarAction&) const = default;
};

// The action of a code and its payload (NULL or a NUL-terminated string; read as UTF-8 with
// invalid sequences replaced for select_language, which needs one). None for codes 0, 6 and
// above 12, and for select_language without a payload.
std::optional<BarAction> bar_action_from_code(std::uint32_t code, const char* payload);

// The bar's C callback: maps the code and queues the action on the context's channel; an action
// for a closed channel is dropped.
void bar_action_callback(std::uint32_t code, const char* payload, void* context);

// Installs the bar view into `panel` with the callback and starts the UI action thread.
// `panel_owner` keeps the panel alive with the bar. Main thread. The error text when the view
// cannot be installed (nothing keeps running then).
expected<std::shared_ptr<BarState>, std::string> install_native_bar(
    app_context::AppHandle app, ZQVellothBarPanel* panel, std::shared_ptr<void> panel_owner = {});

// Carries out one action as the UI action thread does.
void carry_out(app_context::AppHandle& app, const BarAction& action);

// The scratchpad comes up (level floating, with the keyboard) unless it is shown, in which case
// its page is asked to close it; a pending notetaker close is cancelled first, and nothing is
// shown while the application quits.
void toggle_scratchpad(app_context::AppHandle& app);

}  // namespace corvane::native_bar
