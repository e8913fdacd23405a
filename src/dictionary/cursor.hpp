// The dictionary page cursor on the wire: the compact JSON of {"normalized_preferred", "id"}
// encoded with the URL-safe base64 alphabet ("-" and "_") without padding.
//
// A cursor is a key position, not an offset, so rows inserted or deleted between two page
// requests shift the pages naturally. Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dictionary/entry.hpp"

namespace corvane::dictionary {

std::string encode_cursor(const DictionaryCursor& cursor);
// The cursor after `entry`.
std::string encode_cursor(const DictionaryEntry& entry);

// Reads a cursor text. Refused (none): characters outside the URL-safe alphabet (padding
// included), a length no base64 text has, non-zero bits after the last byte, bytes that are not
// one JSON value (white space around it is fine), a member named twice, a missing or non-text
// member. Unknown members are skipped, and the array [normalized_preferred, id] is read too.
std::optional<DictionaryCursor> decode_cursor(std::string_view text);

// URL-safe base64 without padding, the cursor's outer form.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace corvane::dictionary
