/*
 * Turns the settings record and its enumerations into JSON text and back. Each enumeration has one
 * name table that serves writing, parsing and the listing of names, so these agree. Reading takes
 * two steps: the text is parsed strictly, then the record is filled by its description, and either
 * step can end with an error text.
 */
#include "settings/app_settings.hpp"

#include <nlohmann/json.hpp>

#include "base/enum_names.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"

namespace corvane::settings {

namespace {
// The names stand in the order of the enumerators, the last of which is the template argument, so
// a new enumerator needs its name at the same position.
constexpr EnumNames<ShortcutMode, ShortcutMode::toggle> kShortcutModeNames{"hold", "toggle"};
constexpr EnumNames<Appearance, Appearance::dark> kAppearanceNames{"system", "light", "dark"};
}  // namespace

std::string_view shortcut_mode_name(ShortcutMode mode) { return kShortcutModeNames.name(mode); }

std::string_view appearance_name(Appearance appearance) {
  return kAppearanceNames.name(appearance);
}

std::optional<ShortcutMode> parse_shortcut_mode(std::string_view name) {
  return kShortcutModeNames.parse(name);
}

std::optional<Appearance> parse_appearance(std::string_view name) {
  return kAppearanceNames.parse(name);
}

std::span<const std::string_view> shortcut_mode_names() { return kShortcutModeNames.names(); }
std::span<const std::string_view> appearance_names() { return kAppearanceNames.names(); }

void write_value(json::Writer& w, ShortcutMode mode) { w.string(shortcut_mode_name(mode)); }

void write_value(json::Writer& w, Appearance appearance) { w.string(appearance_name(appearance)); }

void write_value(json::Writer& w, const LanguageChoice& choice) {
  w.begin_object();
  // A specific choice of en-US gives {"kind":"specific","language":"en-US"}; auto gives
  // {"kind":"auto"} with no language member, both of which read_language_choice accepts.
  if (choice.language) {
    w.field("kind", "specific");
    w.field("language", *choice.language);
  } else {
    w.field("kind", "auto");
  }
  w.end_object();
}

void write_app_settings_json(const AppSettings& settings, std::string& out) {
  out += json::to_text(settings);
}

expected<AppSettings, std::string> read_app_settings_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return unexpected(parsed.error());
  return records::read_record<AppSettings, records::MemberErrors::named>(*parsed);
}

}  // namespace corvane::settings
