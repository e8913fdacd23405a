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

// The readers of the settings' member types are declared beside the record they read
// (settings/app_settings.hpp).

}  // namespace corvane::settings::fields
