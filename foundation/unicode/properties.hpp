// Character properties of single scalar values, as the text rules of the core define them.
//
// - White_Space: the fixed list of the Unicode White_Space property (never the C library's
//   isspace, which depends on the process locale and misses U+00A0, U+2000-U+200A and others).
// - Alphabetic: the Unicode Alphabetic property (letters of every script, including Han and
//   kana; CJK number ideographs such as U+4E94 are letters, not numbers).
// - Numeric: the general category N (Nd, Nl, No), not the numeric value: "²", "½", "٣" and
//   U+3007 (Nl) count, U+4E94 does not.
// - Control: U+0000-U+001F and U+007F-U+009F.
// ASCII is answered without ICU; everything is thread-safe.
#pragma once

#include <string_view>

namespace corvane::unicode {

constexpr bool is_white_space(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

namespace detail {
bool is_alphabetic_slow(char32_t c);
bool is_numeric_slow(char32_t c);
}  // namespace detail

inline bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return detail::is_alphabetic_slow(c);
}

inline bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return detail::is_numeric_slow(c);
}

// A letter or digit: Alphabetic, or general category N.
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

// Whether the text holds at least one letter or digit.
bool contains_alphanumeric(std::string_view text);

}  // namespace corvane::unicode
