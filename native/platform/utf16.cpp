/*
 * Converts between UTF-8 and UTF-16 through ICU and maps UTF-16 offsets to code point counts and
 * back. Each conversion calls ICU twice, first with no buffer to learn the length, then into a
 * string of exactly that size. Strict decoding rejects bad input, while the repairing one
 * substitutes U+FFFD and goes through UTF-16 back to UTF-8.
 */
#include "platform/utf16.hpp"

#include <unicode/ustring.h>

namespace corvane::platform {

std::optional<Text16> utf16_from_utf8(std::string_view text) {
  // Empty text must leave here: its length of 0 overflows nothing, so the check below would take
  // it for invalid.
  if (text.empty()) return Text16();
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  Text16 out(static_cast<std::size_t>(length), u'\0');
  // ICU calls return at once on a failed status, so the expected overflow has to be cleared first.
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
  if (text.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                     nullptr, &status);
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()),
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string();
  return out;
}

std::string repaired_utf8(std::string_view text) {
  if (text.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  auto size = static_cast<int32_t>(text.size());
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), size, 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR) return std::string();
  Text16 text16(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text16.data(), length, nullptr, text.data(), size, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string();
  return utf8_from_utf16(text16);
}

namespace {

// Needs i < text.size(); a lone surrogate is no pair and counts as one code point.
bool pair_at(std::u16string_view text, std::size_t i) {
  return text[i] >= 0xd800 && text[i] <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
         text[i + 1] <= 0xdfff;
}

}  // namespace

std::int64_t code_points_in(std::u16string_view text, std::int64_t units) {
  std::int64_t code_points = 0;
  std::size_t i = 0;
  while (static_cast<std::int64_t>(i) < units && i < text.size()) {
    // For "a", a pair and "b" with units = 2, i goes 0, 1, 3 and the answer is 2.
    i += pair_at(text, i) ? 2 : 1;
    ++code_points;
  }
  return code_points;
}

std::int64_t units_of_code_points(std::u16string_view text, std::int64_t code_points) {
  std::size_t i = 0;
  for (std::int64_t n = 0; n < code_points && i < text.size(); ++n) i += pair_at(text, i) ? 2 : 1;
  return static_cast<std::int64_t>(i);
}

}  // namespace corvane::platform
