/*
 * Key events become gestures in two steps: a transition that touches three flags under the
 * controller's lock, then the delivery of its result with the lock released. The hot key comes in
 * through global_shortcut_handler, and the function-key thread calls handle_shortcut_event
 * directly. set_shortcut_mode and release_shortcut_state change the same flags outside this flow,
 * so the next event starts from what they left.
 */
#include "shortcut/controller.hpp"

#include "app_context/service_lookups.hpp"
#include "base/enum_names.hpp"
#include "dictation/coordinator.hpp"
#include "dictation/snapshot.hpp"
#include "events/emitter.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/registration.hpp"

namespace corvane::shortcut {
namespace {

constexpr EnumNames<ShortcutAction, ShortcutAction::cancel> kActionNames{"none", "start", "stop",
                                                                         "cancel"};

// Whether a dictation of any origin is under way.
bool dictation_under_way(const app_context::ManagedServices& services) {
  auto coordinator = app_context::lookup_dictation_coordinator(services);
  if (!coordinator) return false;
  // Asks the coordinator's current phase, because the controller's flags know nothing of a
  // dictation started elsewhere.
  switch (dictation::status_of(dictation::snapshot(*coordinator).phase)) {
    case dictation::PhaseStatus::recording:
    case dictation::PhaseStatus::transcribing:
    case dictation::PhaseStatus::inserting:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view shortcut_action_name(ShortcutAction action) { return kActionNames.name(action); }

std::span<const std::string_view> shortcut_action_names() { return kActionNames.names(); }

void write_value(json::Writer& w, ShortcutAction action) { w.string(shortcut_action_name(action)); }

void write_value(json::Writer& w, const ShortcutActionEvent& event) {
  write_value(w, event.action);
}

ShortcutAction apply_shortcut_event(ControllerFlags& flags, ShortcutKeyEvent event) {
  switch (event) {
    case ShortcutKeyEvent::pressed:
      // A key-down repeated while the key is held finds the press already counted, so it neither
      // starts again nor flips toggle mode.
      if (flags.pressed) return ShortcutAction::none;
      flags.pressed = true;
      // In toggle mode, a first press with `active` false gives start, its release only clears
      // `pressed`, and the second press finds `active` true and gives stop.
      if (flags.toggle_mode && flags.active) {
        flags.active = false;
        return ShortcutAction::stop;
      }
      // Hold mode does not look at `active`: a dictation ended elsewhere starts again.
      flags.active = true;
      return ShortcutAction::start;
    case ShortcutKeyEvent::released:
      if (flags.toggle_mode) {
        flags.pressed = false;
        return ShortcutAction::none;
      }
      // A release after a cancel finds `pressed` already cleared, so it does not add a stop to the
      // cancel.
      if (!flags.pressed) return ShortcutAction::none;
      flags.active = false;
      flags.pressed = false;
      return ShortcutAction::stop;
    case ShortcutKeyEvent::cancel:
      if (!flags.active) return ShortcutAction::none;
      flags.active = false;
      flags.pressed = false;
      return ShortcutAction::cancel;
  }
  return ShortcutAction::none;
}

void handle_shortcut_event(app_context::AppHandle& app, ShortcutController& controller,
                           ShortcutKeyEvent event) {
  // Tested before the flags are touched, so a press made during capture leaves no counted press
  // behind.
  if (auto runtime = app_context::lookup_shortcut_runtime(app.services);
      runtime && runtime->capture_active) {
    return;
  }
  ShortcutAction action;
  {
    auto flags = controller.flags.lock();
    if (!flags) return;
    action = apply_shortcut_event(**flags, event);
  }
  // The table answers none to a cancel when `active` is false; the running dictation raises that
  // to cancel here.
  if (event == ShortcutKeyEvent::cancel && dictation_under_way(app.services)) {
    action = ShortcutAction::cancel;
  }
  if (action == ShortcutAction::none) return;
  (void)app.events.emit_typed(ShortcutActionEvent{action});
  // The windows have been told by now, even when there is no control thread to take the gesture.
  if (auto control = app_context::lookup_control_thread(app.services)) {
    dictation::send_control_message(*control, action);
  }
}

void global_shortcut_handler(app_context::AppHandle& app, ShortcutController& controller,
                             platform::GlobalShortcuts::KeyState state) {
  handle_shortcut_event(app, controller,
                        state == platform::GlobalShortcuts::KeyState::pressed
                            ? ShortcutKeyEvent::pressed
                            : ShortcutKeyEvent::released);
}

void set_shortcut_mode(ShortcutController& controller, const settings::AppSettings& settings) {
  // Clearing `pressed` keeps a press counted under the old settings from making the next one look
  // like a repeat. With toggle set and "Fn" as the shortcut, toggle_mode comes out false.
  auto flags = controller.flags.lock();
  if (!flags) return;
  (*flags)->toggle_mode = settings.shortcut_mode == settings::ShortcutMode::toggle &&
                          !is_function_key(settings.shortcut);
  (*flags)->pressed = false;
}

void release_shortcut_state(app_context::AppHandle& app) {
  // The reset may answer a released event; it is dropped, so no stop gesture goes out from here.
  if (auto runtime = app_context::lookup_shortcut_runtime(app.services)) {
    (void)reset_function_key_state(*runtime);
  }
  emit_function_recording_mode(app, FunctionRecordingMode::idle);
  if (auto controller = app_context::lookup_shortcut_controller(app.services)) {
    // `pressed` stays as it is, so repeats of a key still held down do not count as a new press
    // and start again.
    if (auto flags = controller->flags.lock()) (*flags)->active = false;
  }
}

}  // namespace corvane::shortcut
