/*
 * Translates the stored shortcut text into a hot-key registration and moves that registration when
 * the settings change. An update calls register_new_shortcut before saving, then
 * unregister_old_shortcut once saved or unregister_new_shortcut if a later step failed, so the old
 * combination stays registered until the new settings are stored. follow_shortcut_settings then
 * brings the controller and the function key into line. Calls to the hot-key facility go through
 * registration_form, so registering, asking and unregistering use the same text.
 */
#include "shortcut/registration.hpp"

#include "app_context/service_lookups.hpp"
#include "permissions/permissions.hpp"
#include "platform/accelerator.hpp"
#include "platform/function_key_tap.hpp"
#include "settings/store.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/tap.hpp"

namespace corvane::shortcut {

// The comparison is exact: the label "fn" that shortcut_label makes for the user is not accepted
// as a setting.
bool is_function_key(std::string_view shortcut) { return shortcut == "Fn"; }

std::string registration_form(std::string_view shortcut) {
  constexpr std::string_view kOption = "Option";
  std::string form;
  while (!shortcut.empty()) {
    // Matches at each position, not only between plus signs, and goes on after the replaced text:
    // "Option+Space" becomes "Alt+Space".
    if (shortcut.starts_with(kOption)) {
      form += "Alt";
      shortcut.remove_prefix(kOption.size());
    } else {
      form += shortcut.front();
      shortcut.remove_prefix(1);
    }
  }
  return form;
}

std::string shortcut_label(std::string_view shortcut) {
  if (is_function_key(shortcut)) return "fn";
  std::string label;
  while (!shortcut.empty()) {
    // Whole parts between plus signs are compared, so "Command+Option+K" reads "Super+Alt+K". For
    // the last part `plus` is npos, and substr then takes all that is left.
    const std::size_t plus = shortcut.find('+');
    const std::string_view part = shortcut.substr(0, plus);
    if (part == "Command") {
      label += "Super";
    } else if (part == "Control") {
      label += "Ctrl";
    } else if (part == "Option") {
      label += "Alt";
    } else {
      label += part;
    }
    if (plus == std::string_view::npos) break;
    label += '+';
    shortcut.remove_prefix(plus + 1);
  }
  return label;
}

bool same_registration(std::string_view a, std::string_view b) {
  // Settles every case with "Fn" here, so it never reaches the accelerator parser; "Fn" against a
  // combination is false.
  if (is_function_key(a) || is_function_key(b)) return is_function_key(a) && is_function_key(b);
  std::string form_a = registration_form(a);
  std::string form_b = registration_form(b);
  auto parsed_a = platform::parse_accelerator(form_a);
  auto parsed_b = platform::parse_accelerator(form_b);
  // Needs both texts to parse. If either does not, the forms are compared letter by letter, so the
  // order of modifiers then matters.
  if (parsed_a && parsed_b) return *parsed_a == *parsed_b;
  return form_a == form_b;
}

expected<void, std::string> register_shortcut(platform::GlobalShortcuts& shortcuts,
                                              std::string_view shortcut) {
  // "Fn" counts as success, so callers need no case of their own for it.
  if (is_function_key(shortcut)) return {};
  auto registered = shortcuts.register_shortcut(registration_form(shortcut));
  if (!registered) return unexpected(std::move(registered.error().message));
  return {};
}

std::string_view shortcut_in_force(platform::GlobalShortcuts& shortcuts,
                                   std::string_view shortcut) {
  // The result views either the literal "Fn" or the caller's own text, which must outlive it.
  if (is_function_key(shortcut) || !shortcuts.is_registered(registration_form(shortcut))) {
    return "Fn";
  }
  return shortcut;
}

bool function_key_reachable(const platform::Platform& platform) {
  // A platform without a tap object counts as unreachable.
  return platform.function_key_tap && platform.function_key_tap->has_taps();
}

std::optional<std::string> taken_shortcut(app_context::AppHandle& app) {
  auto shortcuts = app_context::lookup_global_shortcuts(app.services);
  auto repository = app_context::lookup_repository(app.services);
  // A missing service or unreadable settings give the same empty answer as a working shortcut;
  // callers cannot tell them apart.
  if (!shortcuts || !repository) return std::nullopt;
  auto stored = settings::load_app_settings(*repository);
  if (!stored) return std::nullopt;
  // A stored "Fn" (an older setting, a copied database) where the key never reaches the
  // application is no shortcut at all: the pages ask for a combination as for a taken one.
  if (is_function_key(stored->shortcut)) {
    if (function_key_reachable(app.platform)) return std::nullopt;
    return stored->shortcut;
  }
  if (shortcuts->is_registered(registration_form(stored->shortcut))) return std::nullopt;
  return stored->shortcut;
}

expected<void, ErrorCode> register_new_shortcut(platform::GlobalShortcuts& shortcuts,
                                                std::string_view old_shortcut,
                                                std::string_view new_shortcut) {
  // A change from "Option+Space" to "Alt+Space" ends here, as the old registration already covers
  // it. On a refusal below, the facility's own text is dropped and just the error code is
  // answered.
  if (is_function_key(new_shortcut) || same_registration(old_shortcut, new_shortcut)) return {};
  if (!register_shortcut(shortcuts, new_shortcut)) return unexpected(ErrorCode::shortcut_conflict);
  return {};
}

void unregister_new_shortcut(platform::GlobalShortcuts& shortcuts, std::string_view old_shortcut,
                             std::string_view new_shortcut) {
  // Repeats the test of register_new_shortcut, so it needs the same two arguments. Without the
  // same_registration part, undoing a mere respelling would remove the combination still in use.
  if (is_function_key(new_shortcut) || same_registration(old_shortcut, new_shortcut)) return;
  (void)shortcuts.unregister_shortcut(registration_form(new_shortcut));
}

void unregister_old_shortcut(platform::GlobalShortcuts& shortcuts, std::string_view old_shortcut,
                             std::string_view new_shortcut) {
  // When old and new are one registration, removing the old one would take away the shortcut just
  // saved.
  if (is_function_key(old_shortcut) || same_registration(old_shortcut, new_shortcut)) return;
  (void)shortcuts.unregister_shortcut(registration_form(old_shortcut));
}

void follow_shortcut_settings(app_context::AppHandle& app, const settings::AppSettings& settings) {
  if (auto controller = app_context::lookup_shortcut_controller(app.services)) {
    set_shortcut_mode(*controller, settings);
  }
  auto runtime = app_context::lookup_shortcut_runtime(app.services);
  bool function_key = is_function_key(settings.shortcut);
  // Set before the tap is started, because key_down and key_up answer none while the flag is false
  // and early signals would be lost.
  if (runtime) runtime->function_key_enabled = function_key;
  if (function_key) {
    // The prompt comes up both when there is no tap service and when the tap does not start.
    auto tap = app_context::lookup_function_key_tapper(app.services);
    // No permission brings the key where the system never delivers it: nothing to ask for.
    if ((!tap || !tap->start_function_key_tap()) && function_key_reachable(app.platform))
      permissions::prompt_missing_permission(app.platform);
  } else if (runtime) {
    // A tap that runs keeps running.
    clear_function_key_state(*runtime);
  }
}

}  // namespace corvane::shortcut
