// Typed readers for the members of the settings records, shared by the stored-settings reader,
// the settings patch and the onboarding progress argument, so that one field has one rule.
//
// Each reader takes the member's value and answers the typed value or a message in the style of
// the command boundary's argument errors ("invalid type: string \"x\", expected a boolean",
// "unknown variant `Hold`, expected `hold` or `toggle`").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "settings/app_settings.hpp"

namespace corvane::settings::fields {

template <class T>
using Read = expected<T, std::string>;

// "string \"x\"", "boolean `true`", "integer `5`", "null", "map", ...: how a value is named in
// the messages.
std::string describe(const json::Value& v);
std::string invalid_type(const json::Value& v, std::string_view expected_what);
std::string unknown_variant(std::string_view got, std::initializer_list<std::string_view> names);
std::string missing_field(std::string_view name);

Read<std::string> read_string(const json::Value& v);
Read<bool> read_bool(const json::Value& v);
Read<std::vector<std::string>> read_string_list(const json::Value& v);
Read<std::uint8_t> read_u8(const json::Value& v);
Read<ShortcutMode> read_shortcut_mode(const json::Value& v);
Read<Appearance> read_appearance(const json::Value& v);
// {"kind":"auto"} or {"kind":"specific","language":<code>}, members in any order, others skipped;
// with kind auto a "language" member must be null.
Read<LanguageChoice> read_language_choice(const json::Value& v);

// Prefixes a field's error with the field name, for diagnostics.
std::string in_field(std::string_view name, const std::string& message);

}  // namespace corvane::settings::fields
