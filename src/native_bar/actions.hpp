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

// The actions behind the bar's codes (ZARQO_BAR_ACTION_NONE is none and is dropped).
enum class BarActionKind : std::uint32_t {
  next_language = ZARQO_BAR_ACTION_NEXT_LANGUAGE,
  toggle_dictation = ZARQO_BAR_ACTION_TOGGLE_DICTATION,
  cancel_recording = ZARQO_BAR_ACTION_CANCEL_RECORDING,
  accept_recording = ZARQO_BAR_ACTION_ACCEPT_RECORDING,
  select_language = ZARQO_BAR_ACTION_SELECT_LANGUAGE,
  hub_language_settings = ZARQO_BAR_ACTION_HUB_LANGUAGE_SETTINGS,
  toggle_scratchpad = ZARQO_BAR_ACTION_TOGGLE_SCRATCHPAD,
  open_notetaker_note = ZARQO_BAR_ACTION_OPEN_NOTETAKER_NOTE,
  pause_meeting = ZARQO_BAR_ACTION_PAUSE_MEETING,
  stop_meeting = ZARQO_BAR_ACTION_STOP_MEETING,
  resume_meeting = ZARQO_BAR_ACTION_RESUME_MEETING,
};

struct BarAction {
  BarActionKind kind = BarActionKind::toggle_dictation;
  std::string language;  // select_language: the code chosen
  bool operator==(const BarAction&) const = default;
};

// The action of a code and its payload (NULL or a NUL-terminated string; read as UTF-8 with
// invalid sequences replaced for select_language, which needs one). None for 0,
// ZARQO_BAR_ACTION_NONE and codes above ZARQO_BAR_ACTION_RESUME_MEETING, and for select_language
// without a payload.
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
