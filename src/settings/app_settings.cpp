#include "settings/app_settings.hpp"

#include <nlohmann/json.hpp>

#include "base/enum_names.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/record_fields.hpp"
#include "settings/json_fields.hpp"

namespace corvane::settings {

namespace {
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
  if (choice.language) {
    w.field("kind", "specific");
    w.field("language", *choice.language);
  } else {
    w.field("kind", "auto");
  }
  w.end_object();
}

void write_value(json::Writer& w, const AppSettings& record) {
  w.begin_object();
  CORVANE_APP_SETTINGS_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

void write_app_settings_json(const AppSettings& settings, std::string& out) {
  out += json::to_text(settings);
}

expected<AppSettings, std::string> read_app_settings_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return unexpected(parsed.error());
  const json::Value& v = *parsed;
  if (!v.is_object()) return unexpected(fields::invalid_type(v, "struct AppSettings"));

  AppSettings s;
  std::string error;
#define CORVANE_READ_FIELD(key, member, codec, stored) \
  &&records::read_member(v, key, fields::codec, records::stored, s.member, error)
  bool ok = true CORVANE_APP_SETTINGS_FIELDS(CORVANE_READ_FIELD);
#undef CORVANE_READ_FIELD
  if (!ok) return unexpected(error);
  return s;
}

}  // namespace corvane::settings
