// The global shortcut's state machine: presses, releases and cancels of the shortcut become
// start, stop and cancel gestures for the dictation control thread, announced to the windows as
// "shortcut://action".
//
// In hold mode a press starts and its release stops; in toggle mode each press flips between
// start and stop and releases only end the press. The function key always works in hold mode and
// also sends cancels (function_key.hpp). While the settings page records a new shortcut every
// event is ignored.
//
// Threads: handle_shortcut_event runs on the main thread (the hot key's handler) and on the
// shortcut event thread; the controller's lock serialises them and is held only for the flag
// update, never while an event is emitted or a gesture sent.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app_context/app_handle.hpp"
#include "base/enum_description.hpp"
#include "base/json_writer.hpp"
#include "base/poisonable.hpp"
#include "dictation/control_thread.hpp"
#include "platform/global_shortcuts.hpp"
#include "settings/app_settings.hpp"

namespace corvane::shortcut {

using dictation::ShortcutAction;

enum class ShortcutKeyEvent : std::uint8_t { pressed = 0, released = 1, cancel = 2 };

struct ControllerFlags {
  bool toggle_mode = false;  // toggle mode, and the shortcut is not the function key
  bool active = false;       // a dictation this controller started is running
  bool pressed = false;      // the key is down, or a counted press has not been released
};

// The managed service "controller"; every flag false at creation.
struct ShortcutController {
  Poisonable<ControllerFlags> flags;
};

// "start", "stop" or "cancel" (and "none", which is never sent).
std::string_view shortcut_action_name(ShortcutAction action);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> shortcut_action_names();
void write_value(json::Writer& w, ShortcutAction action);

// "shortcut://action": a gesture of the shortcut or the function key.
struct ShortcutActionEvent {
  static constexpr std::string_view kPayloadType = "ShortcutActionEvent";
  ShortcutAction action = ShortcutAction::none;
};
void write_value(json::Writer& w, const ShortcutActionEvent& event);

// The table of the state machine: updates `flags` for `event` and answers the action (the
// function-key cancel's look at a running dictation comes after, in handle_shortcut_event).
ShortcutAction apply_shortcut_event(ControllerFlags& flags, ShortcutKeyEvent event);

// The whole handling of one event: ignored while shortcut capture is on or the controller's lock
// is poisoned; a cancel also reaches a dictation of any origin that is under way. An action other
// than none is emitted to every window and then sent to the dictation control thread.
void handle_shortcut_event(app_context::AppHandle& app, ShortcutController& controller,
                           ShortcutKeyEvent event);

// The hot key's handler: a key-down is a press, a key-up a release.
void global_shortcut_handler(app_context::AppHandle& app, ShortcutController& controller,
                             platform::GlobalShortcuts::KeyState state);

// The mode of the settings: toggle_mode = toggle and not the function key; pressed cleared;
// active kept. A poisoned lock leaves the controller as it is.
void set_shortcut_mode(ShortcutController& controller, const settings::AppSettings& settings);

// The shortcut forgets a dictation (a start that could not be performed): the function-key state
// goes back, the recording mode idle is emitted and the controller's active flag is cleared, so
// that the next gesture starts again.
void release_shortcut_state(app_context::AppHandle& app);

}  // namespace corvane::shortcut

namespace corvane::dictation {
// The gesture's description beside its names, in the enumeration's namespace where
// argument-dependent lookup finds it.
inline auto describe_enum(records::Type<ShortcutAction>) {
  return records::enumeration<ShortcutAction>("ShortcutAction", shortcut::shortcut_action_names());
}
}  // namespace corvane::dictation
