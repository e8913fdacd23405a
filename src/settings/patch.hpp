// A partial change of the settings record, as the settings update receives it.
//
// Each field is absent (unchanged) or holds a new value; `input_device_id` has a third state,
// cleared. Reading checks types only (the shortcut text and the language codes are taken as
// they come); applying cannot fail and normalises the result, so a new language takes effect
// only when it is among the resulting saved languages.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "settings/app_settings.hpp"

namespace corvane::settings {

struct AppSettingsPatch {
  // The three states of input_device_id.
  struct KeepDevice {
    bool operator==(const KeepDevice&) const = default;
  };
  struct ClearDevice {
    bool operator==(const ClearDevice&) const = default;
  };
  using DeviceChange = std::variant<KeepDevice, ClearDevice, std::string>;

  std::optional<std::string> shortcut;
  std::optional<ShortcutMode> shortcut_mode;
  std::optional<LanguageChoice> language;
  std::optional<std::vector<std::string>> saved_languages;
  std::optional<Appearance> appearance;
  std::optional<bool> keep_history;
  std::optional<bool> retain_audio;
  std::optional<bool> keep_idle_bar_visible;
  std::optional<bool> launch_at_login;
  std::optional<bool> interaction_sounds;
  std::optional<bool> automatically_learn_dictionary;
  DeviceChange input_device_id = KeepDevice{};

  bool operator==(const AppSettingsPatch&) const = default;
};

// Reads the command argument "patch": an object whose members use the record's JSON names; a
// member that is absent or null leaves its field absent, except that null clears
// input_device_id; other members are ignored. The error is the message of the first bad member.
expected<AppSettingsPatch, std::string> deserialize_settings_patch(const json::Value& value);

// The record with every present field of the patch replaced, languages normalised.
AppSettings apply_settings_patch(AppSettingsPatch patch, AppSettings settings);

}  // namespace corvane::settings
