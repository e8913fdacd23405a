// Typed readers for the members of the settings records, shared by the stored-settings reader,
// the settings patch and the onboarding progress argument, so that one field has one rule.
//
// Each reader takes the member's value and answers the typed value or a message in the style of
// the command boundary's argument errors ("invalid type: string \"x\", expected a boolean",
// "unknown variant `Hold`, expected `hold` or `toggle`").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json_decode.hpp"
#include "base/json_reader.hpp"
#include "settings/app_settings.hpp"

namespace corvane::settings::fields {

// The shared readers and messages of base/json_decode.hpp, under the names this module's
// callers use.
using json::describe;
using json::invalid_type;
using json::missing_field;
using json::Read;
using json::read_bool;
using json::read_string;
using json::read_u8;
using json::unknown_variant;

// null or a string: the value of an optional text member.
Read<std::optional<std::string>> read_optional_string(const json::Value& v);
Read<std::vector<std::string>> read_string_list(const json::Value& v);
Read<ShortcutMode> read_shortcut_mode(const json::Value& v);
Read<Appearance> read_appearance(const json::Value& v);
// {"kind":"auto"} or {"kind":"specific","language":<code>}, members in any order, others skipped;
// with kind auto a "language" member must be null.
Read<LanguageChoice> read_language_choice(const json::Value& v);

}  // namespace corvane::settings::fields
