// Unicode Normalization Form C, for comparing texts by canonical equivalence and for checking
// that text the core stores or matches byte for byte (word tables, keys) is in its composed form.
// Input must be well-formed UTF-8. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace corvane::unicode {

bool is_nfc(std::string_view text);
std::string to_nfc(std::string_view text);

}  // namespace corvane::unicode
