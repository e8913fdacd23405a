// The phrase rules shared by dictionary entries, snippet triggers and learned terms.
//
// A phrase is user text of one line: trimmed of Unicode White_Space, not empty, without control
// characters (U+0000-U+001F, U+007F-U+009F) and at most 60 Unicode scalar values long. Its
// normalized form is the matching and uniqueness key: white-space runs become single spaces and
// the text is lowercased as a whole (full Unicode lowercase, root locale). Pure, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace corvane::dictionary {

inline constexpr std::size_t kMaxPhraseCharacters = 60;

enum class PhraseRejection { empty, control_character, too_long };

// The trimmed phrase, or why it is refused (checked in the order empty, control character, too
// long). Callers map every reason to one error code of their own.
expected<std::string, PhraseRejection> validate_phrase(std::string_view text);

// The text split at white space (empty pieces dropped), joined with single spaces, lowercased.
std::string normalize_phrase(std::string_view text);

}  // namespace corvane::dictionary
