// Full Unicode case mapping (one scalar may become several: "ß" uppercases to "SS", "İ"
// lowercases to "i" + U+0307), always with the root locale, so that a Turkish or Lithuanian
// process locale or ICU default locale never changes a result.
//
// Two lowercase forms exist because the text rules need both:
// - `to_lower` maps the text as a whole, with the one context rule of the root locale: a capital
//   sigma that ends a word becomes the final sigma ("ΟΔΟΣ" -> "οδος" with U+03C2 at the end).
// - `to_lower_each` maps every scalar on its own, with no context: a capital sigma always becomes
//   U+03C3. Matching keys that must not depend on a word's neighbours use it.
// Ill-formed bytes pass through unchanged; ASCII-only text is mapped without calling ICU.
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace corvane::unicode {

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
std::string to_lower_each(std::string_view text);

// The start of `to_lower(text)`, at least `min_size` bytes long (or all of it), mapping only as
// much of a long text as that needs. Cuts are placed where the final-sigma rule cannot see past
// them, so the result is always a true prefix of the whole text's mapping.
std::string to_lower_prefix(std::string_view text, std::size_t min_size);

}  // namespace corvane::unicode
