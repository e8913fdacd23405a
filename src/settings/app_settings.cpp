#include "settings/app_settings.hpp"

#include <nlohmann/json.hpp>

#include "base/enum_names.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "settings/json_fields.hpp"

namespace corvane::settings {

std::string_view shortcut_mode_name(ShortcutMode mode) {
  return mode == ShortcutMode::toggle ? "toggle" : "hold";
}

namespace {
constexpr EnumNames<Appearance, Appearance::dark> kAppearanceNames{"system", "light", "dark"};
}  // namespace

std::string_view appearance_name(Appearance appearance) {
  return kAppearanceNames.name(appearance);
}

std::optional<ShortcutMode> parse_shortcut_mode(std::string_view name) {
  if (name == "hold") return ShortcutMode::hold;
  if (name == "toggle") return ShortcutMode::toggle;
  return std::nullopt;
}

std::optional<Appearance> parse_appearance(std::string_view name) {
  return kAppearanceNames.parse(name);
}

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

void write_value(json::Writer& w, const AppSettings& s) {
  w.begin_object();
  w.field("shortcut", s.shortcut);
  w.field("shortcut_mode", s.shortcut_mode);
  w.field("language", s.language);
  w.field("saved_languages", s.saved_languages);
  w.field("input_device_id", s.input_device_id);
  w.field("appearance", s.appearance);
  w.field("keep_history", s.keep_history);
  w.field("retain_audio", s.retain_audio);
  w.field("keep_idle_bar_visible", s.keep_idle_bar_visible);
  w.field("launch_at_login", s.launch_at_login);
  w.field("interaction_sounds", s.interaction_sounds);
  w.field("automatically_learn_dictionary", s.automatically_learn_dictionary);
  w.end_object();
}

void write_app_settings_json(const AppSettings& settings, std::string& out) {
  out += json::to_text(settings);
}

namespace {

// Reads one member into `target` with `read`; a missing member is an error when required.
template <class T, class F>
bool take(const json::Value& object, std::string_view name, bool required, F&& read, T& target,
          std::string& error) {
  auto it = object.find(name);
  if (it == object.end()) {
    if (required) error = fields::missing_field(name);
    return !required;
  }
  auto value = read(*it);
  if (!value) {
    error = fields::in_field(name, value.error());
    return false;
  }
  target = std::move(*value);
  return true;
}

}  // namespace

expected<AppSettings, std::string> read_app_settings_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return unexpected(parsed.error());
  const json::Value& v = *parsed;
  if (!v.is_object()) return unexpected(fields::invalid_type(v, "struct AppSettings"));

  AppSettings s;
  // Optional members take these values when absent.
  s.saved_languages.clear();
  s.input_device_id.reset();
  s.automatically_learn_dictionary = true;

  std::string error;
  auto optional_text = [](const json::Value& m) -> fields::Read<std::optional<std::string>> {
    if (m.is_null()) return std::optional<std::string>();
    auto read = fields::read_string(m);
    if (!read) return unexpected(read.error());
    return std::optional<std::string>(std::move(*read));
  };
  bool ok =
      take(v, "shortcut", true, fields::read_string, s.shortcut, error) &&
      take(v, "shortcut_mode", true, fields::read_shortcut_mode, s.shortcut_mode, error) &&
      take(v, "language", true, fields::read_language_choice, s.language, error) &&
      take(v, "saved_languages", false, fields::read_string_list, s.saved_languages, error) &&
      take(v, "input_device_id", false, optional_text, s.input_device_id, error) &&
      take(v, "appearance", true, fields::read_appearance, s.appearance, error) &&
      take(v, "keep_history", true, fields::read_bool, s.keep_history, error) &&
      take(v, "retain_audio", true, fields::read_bool, s.retain_audio, error) &&
      take(v, "keep_idle_bar_visible", true, fields::read_bool, s.keep_idle_bar_visible, error) &&
      take(v, "launch_at_login", true, fields::read_bool, s.launch_at_login, error) &&
      take(v, "interaction_sounds", true, fields::read_bool, s.interaction_sounds, error) &&
      take(v, "automatically_learn_dictionary", false, fields::read_bool,
           s.automatically_learn_dictionary, error);
  if (!ok) return unexpected(error);
  return s;
}

}  // namespace corvane::settings
