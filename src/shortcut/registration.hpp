// The shortcut setting and what is registered for it with the desktop's global hot keys, for
// setup and for the settings update.
//
// The setting is an accelerator text ("Option+Space", "Ctrl+Shift+K") or exactly "Fn", the
// function key, which has no registration (function_key.hpp watches it). "Option" is the Alt key.
// Two settings are one registration when they name the same modifiers and key, whatever the
// order and spelling of the modifiers.
//
// Threads: registration and unregistration wait for the main thread (see
// platform/global_shortcuts.hpp): call them without holding anything the main thread waits for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "error.hpp"
#include "platform/global_shortcuts.hpp"
#include "settings/app_settings.hpp"

namespace corvane::shortcut {

// The shortcut text "Fn".
bool is_function_key(std::string_view shortcut);

// The text handed to the hot-key facility: every "Option" replaced by "Alt".
std::string registration_form(std::string_view shortcut);

// The shortcut as this desktop's keyboards name its keys, for the user to read: the stored
// modifier names Command, Control and Option become Super, Ctrl and Alt, and "Fn" is "fn".
std::string shortcut_label(std::string_view shortcut);

// Whether the two settings have the same registration: both "Fn", or the same parsed
// combination (texts that do not parse compare by their registration forms).
bool same_registration(std::string_view a, std::string_view b);

// Registers the shortcut's combination; "Fn" registers nothing. The facility's refusal (a text it
// cannot parse, a combination another application holds) is answered as its own text.
expected<void, std::string> register_shortcut(platform::GlobalShortcuts& shortcuts,
                                              std::string_view shortcut);

// The shortcut whose registration is in force: `shortcut` when its combination is registered now,
// otherwise "Fn", which has none (a combination that setup could not register because another
// application holds it). The settings update moves from this one, so that recording the taken
// combination again tries to register it again.
std::string_view shortcut_in_force(platform::GlobalShortcuts& shortcuts, std::string_view shortcut);

// Whether the function key can reach the application on this system at all (X11 never delivers
// it, whatever the permissions).
bool function_key_reachable(const platform::Platform& platform);

// The stored shortcut when dictation has none from it: a combination that is not registered
// (another application held it at start, and no change has registered one since), or "Fn" where
// the key cannot reach the application; nothing for a working "Fn", for a registered
// combination, or when the settings or the hot keys are missing. Reaches the repository and the
// hot keys through the managed services of `app`.
std::optional<std::string> taken_shortcut(app_context::AppHandle& app);

// For the settings update, moving from `old_shortcut` (the one in force) to `new_shortcut`:
// Registers the new combination unless it is "Fn" or the same registration as the old one;
// "shortcut_conflict" when the facility refuses, and then nothing changed.
expected<void, ErrorCode> register_new_shortcut(platform::GlobalShortcuts& shortcuts,
                                                std::string_view old_shortcut,
                                                std::string_view new_shortcut);
// Undoes register_new_shortcut (a later step failed): unregisters what it registered; an error
// is ignored.
void unregister_new_shortcut(platform::GlobalShortcuts& shortcuts, std::string_view old_shortcut,
                             std::string_view new_shortcut);
// After the new settings are saved: unregisters the old combination unless it is "Fn" or the
// same registration as the new one; an error is ignored.
void unregister_old_shortcut(platform::GlobalShortcuts& shortcuts, std::string_view old_shortcut,
                             std::string_view new_shortcut);

// After the new settings are saved, the shortcut machinery follows them: the controller's mode,
// function_key_enabled, and for "Fn" the function-key tap (and, when it does not start, the
// prompt for the missing permission); for any other shortcut the function-key state goes back to
// its initial value. Reaches the controller, the runtime and the tap through the managed services
// of `app`. Not on the main thread (the permission prompt may wait).
void follow_shortcut_settings(app_context::AppHandle& app, const settings::AppSettings& settings);

}  // namespace corvane::shortcut
