// Conversions between the UTF-8 of C strings and the UTF-16 `Text16` of the desktop interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace corvane::platform {

// Nothing when `text` is not valid UTF-8.
std::optional<Text16> utf16_from_utf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);
// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (for names that come from
// other applications).
std::string repaired_utf8(std::string_view text);

// Code points and UTF-16 units: the number of code points in the first `units` units of `text`
// (a pair cut by `units` counts), and the UTF-16 index of code point `code_points` (the text's
// end when it is beyond it).
std::int64_t code_points_in(std::u16string_view text, std::int64_t units);
std::int64_t units_of_code_points(std::u16string_view text, std::int64_t code_points);

}  // namespace corvane::platform
