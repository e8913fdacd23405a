#include "settings/patch.hpp"

#include <nlohmann/json.hpp>

#include "settings/json_fields.hpp"
#include "settings/normalize.hpp"

namespace corvane::settings {
namespace {

// Reads member `name` into `target` unless it is absent or null.
template <class T, class F>
bool take(const json::Value& object, std::string_view name, F&& read, std::optional<T>& target,
          std::string& error) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  auto value = read(*it);
  if (!value) {
    error = value.error();
    return false;
  }
  target = std::move(*value);
  return true;
}

}  // namespace

expected<AppSettingsPatch, std::string> deserialize_settings_patch(const json::Value& value) {
  if (!value.is_object()) return unexpected(fields::invalid_type(value, "struct AppSettingsPatch"));
  AppSettingsPatch p;
  std::string error;
  bool ok =
      take(value, "shortcut", fields::read_string, p.shortcut, error) &&
      take(value, "shortcut_mode", fields::read_shortcut_mode, p.shortcut_mode, error) &&
      take(value, "language", fields::read_language_choice, p.language, error) &&
      take(value, "saved_languages", fields::read_string_list, p.saved_languages, error) &&
      take(value, "appearance", fields::read_appearance, p.appearance, error) &&
      take(value, "keep_history", fields::read_bool, p.keep_history, error) &&
      take(value, "retain_audio", fields::read_bool, p.retain_audio, error) &&
      take(value, "keep_idle_bar_visible", fields::read_bool, p.keep_idle_bar_visible, error) &&
      take(value, "launch_at_login", fields::read_bool, p.launch_at_login, error) &&
      take(value, "interaction_sounds", fields::read_bool, p.interaction_sounds, error) &&
      take(value, "automatically_learn_dictionary", fields::read_bool,
           p.automatically_learn_dictionary, error);
  if (!ok) return unexpected(error);

  if (auto it = value.find("input_device_id"); it != value.end()) {
    if (it->is_null()) {
      p.input_device_id = AppSettingsPatch::ClearDevice{};
    } else if (it->is_string()) {
      p.input_device_id = it->get<std::string>();
    } else {
      return unexpected(fields::invalid_type(*it, "a string"));
    }
  }
  return p;
}

AppSettings apply_settings_patch(AppSettingsPatch patch, AppSettings s) {
  if (patch.shortcut) s.shortcut = std::move(*patch.shortcut);
  if (patch.shortcut_mode) s.shortcut_mode = *patch.shortcut_mode;
  if (patch.language) s.language = std::move(*patch.language);
  if (patch.saved_languages) s.saved_languages = std::move(*patch.saved_languages);
  if (patch.appearance) s.appearance = *patch.appearance;
  if (patch.keep_history) s.keep_history = *patch.keep_history;
  if (patch.retain_audio) s.retain_audio = *patch.retain_audio;
  if (patch.keep_idle_bar_visible) s.keep_idle_bar_visible = *patch.keep_idle_bar_visible;
  if (patch.launch_at_login) s.launch_at_login = *patch.launch_at_login;
  if (patch.interaction_sounds) s.interaction_sounds = *patch.interaction_sounds;
  if (patch.automatically_learn_dictionary) {
    s.automatically_learn_dictionary = *patch.automatically_learn_dictionary;
  }
  if (std::holds_alternative<AppSettingsPatch::ClearDevice>(patch.input_device_id)) {
    s.input_device_id.reset();
  } else if (auto* device = std::get_if<std::string>(&patch.input_device_id)) {
    s.input_device_id = std::move(*device);
  }
  return normalize_languages(std::move(s));
}

}  // namespace corvane::settings
