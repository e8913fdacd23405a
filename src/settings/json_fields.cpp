#include "settings/json_fields.hpp"

#include <limits>

namespace corvane::settings::fields {

std::string describe(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null:
      return "null";
    case json::Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::Value::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::Value::value_t::string:
      return "string " + v.dump();
    case json::Value::value_t::array:
      return "sequence";
    case json::Value::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const json::Value& v, std::string_view expected_what) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected_what);
}

std::string unknown_variant(std::string_view got, std::initializer_list<std::string_view> names) {
  std::string out = "unknown variant `" + std::string(got) + "`, expected ";
  if (names.size() == 2) {
    out += "`" + std::string(*names.begin()) + "` or `" + std::string(*(names.begin() + 1)) + "`";
    return out;
  }
  out += "one of ";
  bool first = true;
  for (std::string_view n : names) {
    if (!first) out += ", ";
    first = false;
    out += "`" + std::string(n) + "`";
  }
  return out;
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string in_field(std::string_view name, const std::string& message) {
  return std::string(name) + ": " + message;
}

Read<std::string> read_string(const json::Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Read<bool> read_bool(const json::Value& v) {
  if (!v.is_boolean()) return unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Read<std::vector<std::string>> read_string_list(const json::Value& v) {
  if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto s = read_string(element);
    if (!s) return unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

Read<std::uint8_t> read_u8(const json::Value& v) {
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <= std::numeric_limits<std::uint8_t>::max()) {
    return static_cast<std::uint8_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) {
    return unexpected("invalid value: " + describe(v) + ", expected u8");
  }
  return unexpected(invalid_type(v, "u8"));
}

Read<ShortcutMode> read_shortcut_mode(const json::Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a shortcut mode"));
  const auto& s = v.get_ref<const std::string&>();
  if (auto mode = parse_shortcut_mode(s)) return *mode;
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
