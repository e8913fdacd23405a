// The user's settings record and its one JSON form.
//
// `AppSettings` is stored whole, as one compact JSON text, under the settings key
// "app_settings". The writer here is the only producer of that text (and of the record's form in
// command replies); the reader is the strict counterpart used for the stored text: unknown
// members are skipped, but a duplicate member, trailing text, a wrong type or an enumeration name
// in another case is an error. The reader checks types only; the language codes are put right by
// `normalize_languages`. Plain values, safe to use from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::settings {

enum class ShortcutMode { hold, toggle };
enum class Appearance { system, light, dark };

// The dictation language: automatic detection, or one specific locale code.
struct LanguageChoice {
  // The locale code of a specific choice; none for auto.
  std::optional<std::string> language;

  static LanguageChoice automatic() { return {}; }
  static LanguageChoice specific(std::string code) { return {std::move(code)}; }
  bool is_auto() const { return !language.has_value(); }
  bool operator==(const LanguageChoice&) const = default;
};

struct AppSettings {
  std::string shortcut = "Option+Space";
  ShortcutMode shortcut_mode = ShortcutMode::hold;
  LanguageChoice language = LanguageChoice::specific("en-US");
  std::vector<std::string> saved_languages = {"en-US"};
  std::optional<std::string> input_device_id;
  Appearance appearance = Appearance::system;
  bool keep_history = true;
  bool retain_audio = false;
  bool keep_idle_bar_visible = false;
  bool launch_at_login = false;
  bool interaction_sounds = true;
  bool automatically_learn_dictionary = true;

  bool operator==(const AppSettings&) const = default;
};

// The record's one description (base/record_fields.hpp), in the stored order: the writer, the
// strict reader, `AppSettingsPatch` with its reading and application, and the record's type at
// the command boundary are made from it. The codecs are json_fields.hpp's.
#define CORVANE_APP_SETTINGS_FIELDS(FIELD)                                   \
  FIELD("shortcut", shortcut, read_string, required)                         \
  FIELD("shortcut_mode", shortcut_mode, read_shortcut_mode, required)        \
  FIELD("language", language, read_language_choice, required)                \
  FIELD("saved_languages", saved_languages, read_string_list,                \
        may_lack(std::vector<std::string>()))                                \
  FIELD("input_device_id", input_device_id, read_optional_string,            \
        may_lack(std::optional<std::string>()))                              \
  FIELD("appearance", appearance, read_appearance, required)                 \
  FIELD("keep_history", keep_history, read_bool, required)                   \
  FIELD("retain_audio", retain_audio, read_bool, required)                   \
  FIELD("keep_idle_bar_visible", keep_idle_bar_visible, read_bool, required) \
  FIELD("launch_at_login", launch_at_login, read_bool, required)             \
  FIELD("interaction_sounds", interaction_sounds, read_bool, required)       \
  FIELD("automatically_learn_dictionary", automatically_learn_dictionary, read_bool, may_lack(true))

std::string_view shortcut_mode_name(ShortcutMode mode);
std::string_view appearance_name(Appearance appearance);
std::optional<ShortcutMode> parse_shortcut_mode(std::string_view name);
std::optional<Appearance> parse_appearance(std::string_view name);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> shortcut_mode_names();
std::span<const std::string_view> appearance_names();

void write_value(json::Writer& w, ShortcutMode mode);
void write_value(json::Writer& w, Appearance appearance);
void write_value(json::Writer& w, const LanguageChoice& choice);
// The members in the table's order; input_device_id is null when no device is chosen.
void write_value(json::Writer& w, const AppSettings& settings);

// Appends the record's compact JSON text to `out`.
void write_app_settings_json(const AppSettings& settings, std::string& out);

// Reads a stored settings text by the table: required members must be there, the others take
// their absent values. The error says what is wrong, for diagnostics only.
expected<AppSettings, std::string> read_app_settings_json(std::string_view text);

}  // namespace corvane::settings
