// A partial change of the settings record, as the settings update receives it.
//
// One member per field of `AppSettings`, in the order of its description: each is absent
// (unchanged) or holds the new value; `input_device_id`, whose value may be none, so has a third
// state: present and none clears the device. Reading checks types only (the shortcut text and
// the language codes are taken as they come); applying cannot fail and normalises the result, so
// a new language takes effect only when it is among the resulting saved languages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "settings/app_settings.hpp"

namespace corvane::settings {

// The settings' members by name, in the order of AppSettings' description: C++ cannot declare a
// struct's members from a list of member pointers, so the patch's are declared from this list.
#define CORVANE_APP_SETTINGS_MEMBERS(MEMBER) \
  MEMBER(shortcut)                           \
  MEMBER(shortcut_mode)                      \
  MEMBER(language)                           \
  MEMBER(saved_languages)                    \
  MEMBER(input_device_id)                    \
  MEMBER(appearance)                         \
  MEMBER(keep_history)                       \
  MEMBER(retain_audio)                       \
  MEMBER(keep_idle_bar_visible)              \
  MEMBER(launch_at_login)                    \
  MEMBER(interaction_sounds)                 \
  MEMBER(automatically_learn_dictionary)

struct AppSettingsPatch {
#define CORVANE_PATCH_MEMBER(member) std::optional<decltype(AppSettings::member)> member;
  CORVANE_APP_SETTINGS_MEMBERS(CORVANE_PATCH_MEMBER)
#undef CORVANE_PATCH_MEMBER

  bool operator==(const AppSettingsPatch&) const = default;
};

// Reads the command argument "patch": an object whose members use the record's JSON names; a
// member that is absent or null leaves its field absent, except that null clears
// input_device_id; other members are ignored. The error is the message of the first bad member
// in the description's order.
expected<AppSettingsPatch, std::string> deserialize_settings_patch(const json::Value& value);

// The record with every present field of the patch replaced, languages normalised.
AppSettings apply_settings_patch(AppSettingsPatch patch, AppSettings settings);

}  // namespace corvane::settings
