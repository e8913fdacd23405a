/*
 * Checks the type of a parsed JSON value before taking its content, and answers the typed value or
 * an error text. The enumeration readers rely on the parse functions of the name tables, while the
 * optional and list readers wrap the shared string reader.
 */
#include "settings/json_fields.hpp"

#include <nlohmann/json.hpp>

namespace corvane::settings::fields {

Read<std::optional<std::string>> read_optional_string(const json::Value& v) {
  return records::nullable<&read_string>(v);
}

Read<std::vector<std::string>> read_string_list(const json::Value& v) {
  return records::list<&read_string>(v);
}

Read<ShortcutMode> read_shortcut_mode(const json::Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a shortcut mode"));
  // get_ref throws when the value is not a string, so the type test above must stay ahead of it.
  const auto& s = v.get_ref<const std::string&>();
  if (auto mode = parse_shortcut_mode(s)) return *mode;
  // These names are listed apart from the table behind parse_shortcut_mode; a new mode must be
  // added here too or the message leaves it out.
  return unexpected(unknown_variant(s, {"hold", "toggle"}));
}

Read<Appearance> read_appearance(const json::Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "an appearance"));
  const auto& s = v.get_ref<const std::string&>();
  if (auto appearance = parse_appearance(s)) return *appearance;
  return unexpected(unknown_variant(s, {"system", "light", "dark"}));
}

Read<LanguageChoice> read_language_choice(const json::Value& v) {
  if (!v.is_object()) return unexpected(invalid_type(v, "adjacently tagged enum LanguageChoice"));
  auto kind_it = v.find("kind");
  if (kind_it == v.end()) return unexpected(missing_field("kind"));
  if (!kind_it->is_string()) return unexpected(invalid_type(*kind_it, "variant identifier"));
  const auto& kind = kind_it->get_ref<const std::string&>();
  auto language_it = v.find("language");
  if (kind == "auto") {
    // For auto, an absent language and a null one both pass, but
    // {"kind":"auto","language":"en-US"} is refused instead of losing the code silently.
    if (language_it != v.end() && !language_it->is_null()) {
      return unexpected(invalid_type(*language_it, "unit"));
    }
    return LanguageChoice::automatic();
  }
  if (kind == "specific") {
    if (language_it == v.end()) return unexpected(missing_field("language"));
    auto code = read_string(*language_it);
    if (!code) return unexpected(code.error());
    return LanguageChoice::specific(std::move(*code));
  }
  return unexpected(unknown_variant(kind, {"auto", "specific"}));
}

}  // namespace corvane::settings::fields
