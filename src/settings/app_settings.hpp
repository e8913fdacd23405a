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
#include "base/json_reader.hpp"
#include "base/record_description.hpp"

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

// The readers of the settings' own member types (json_fields.cpp), in the style of the command
// boundary's argument errors.
namespace fields {
json::Read<std::optional<std::string>> read_optional_string(const json::Value& v);
json::Read<std::vector<std::string>> read_string_list(const json::Value& v);
json::Read<ShortcutMode> read_shortcut_mode(const json::Value& v);
json::Read<Appearance> read_appearance(const json::Value& v);
// {"kind":"auto"} or {"kind":"specific","language":<code>}, members in any order, others skipped;
// with kind auto a "language" member must be null.
json::Read<LanguageChoice> read_language_choice(const json::Value& v);
}  // namespace fields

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

// The record's one description (base/record_description.hpp), in the stored order: the writer,
// the strict reader, the reading and application of `AppSettingsPatch` (whose members
// CORVANE_APP_SETTINGS_MEMBERS lists in this order, settings/patch.hpp) and the record's type at
// the command boundary are made from it.
inline auto describe_record(records::Type<AppSettings>) {
  using R = AppSettings;
  return records::record<R>(
      "AppSettings", records::member("shortcut", &R::shortcut, json::read_string),
      records::member("shortcut_mode", &R::shortcut_mode, fields::read_shortcut_mode),
      records::member("language", &R::language, fields::read_language_choice),
      records::member("saved_languages", &R::saved_languages, fields::read_string_list,
                      records::may_lack(std::vector<std::string>())),
      records::member("input_device_id", &R::input_device_id, fields::read_optional_string,
                      records::may_lack(std::optional<std::string>())),
      records::member("appearance", &R::appearance, fields::read_appearance),
      records::member("keep_history", &R::keep_history, json::read_bool),
      records::member("retain_audio", &R::retain_audio, json::read_bool),
      records::member("keep_idle_bar_visible", &R::keep_idle_bar_visible, json::read_bool),
      records::member("launch_at_login", &R::launch_at_login, json::read_bool),
      records::member("interaction_sounds", &R::interaction_sounds, json::read_bool),
      records::member("automatically_learn_dictionary", &R::automatically_learn_dictionary,
                      json::read_bool, records::may_lack(true)));
}

std::string_view shortcut_mode_name(ShortcutMode mode);
std::string_view appearance_name(Appearance appearance);
std::optional<ShortcutMode> parse_shortcut_mode(std::string_view name);
std::optional<Appearance> parse_appearance(std::string_view name);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> shortcut_mode_names();
std::span<const std::string_view> appearance_names();
inline auto describe_enum(records::Type<ShortcutMode>) {
  return records::enumeration<ShortcutMode>("ShortcutMode", shortcut_mode_names());
}
inline auto describe_enum(records::Type<Appearance>) {
  return records::enumeration<Appearance>("Appearance", appearance_names());
}

void write_value(json::Writer& w, ShortcutMode mode);
void write_value(json::Writer& w, Appearance appearance);
void write_value(json::Writer& w, const LanguageChoice& choice);

// Appends the record's compact JSON text to `out`.
void write_app_settings_json(const AppSettings& settings, std::string& out);

// Reads a stored settings text by the description: required members must be there, the others
// take their absent values; a member that does not read is named ("keep_history: invalid type...").
// The error says what is wrong, for diagnostics only.
expected<AppSettings, std::string> read_app_settings_json(std::string_view text);

}  // namespace corvane::settings
