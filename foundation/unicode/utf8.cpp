/*
 * Decodes, encodes, validates and repairs UTF-8, with one decoder behind all the reading
 * functions. Each loop advances by the size the decoder reports, which is at least 1 and never
 * runs past the text, so the loops end exactly at its end. Ill-formed input shows up only as
 * U+FFFD, which validation and repair must then tell apart from a U+FFFD really present in the
 * text.
 */
#include "unicode/utf8.hpp"

namespace corvane::unicode {
namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

namespace detail {

// Follows the table of well-formed byte sequences of the Unicode standard: the lead byte fixes
// the length and the allowed range of the second byte; later bytes are plain continuations.
CodePoint decode_multibyte(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t value = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
    value = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    value = lead & 0x0F;
    // The narrowed second byte rejects overlong forms after E0 and F0, surrogates after ED, and
    // values above U+10FFFF after F4.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {kReplacementCharacter, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Only the bytes accepted so far are covered, so the offending byte is decoded afresh: E2 82
    // 41 gives U+FFFD of size 2, then "A".
    if (at + i >= text.size()) return {kReplacementCharacter, i};
    const auto byte = static_cast<unsigned char>(text[at + i]);
    const bool ok = i == 1 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
    if (!ok) return {kReplacementCharacter, i};
    // Each continuation adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, length};
}

}  // namespace detail

CodePoint decode_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // A sequence has at most four bytes, so the walk back to a lead byte takes at most three steps.
  const std::size_t lowest = end >= 4 ? end - 4 : 0;
  while (start > lowest && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const CodePoint cp = decode_at(text, start);
  // The forward decode must end exactly at `end`. For 61 80 the walk reaches 61, which ends one
  // byte short, so the 80 alone becomes U+FFFD.
  if (start + cp.size == end) return cp;
  return {kReplacementCharacter, 1};
}

void append_utf8(std::string& out, char32_t value) {
  // Replaced before the length is chosen, so the substitute takes the three-byte branch.
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = kReplacementCharacter;
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

namespace {

// Whether the sequence at `at` is well formed; a decoded U+FFFD may also be a real one.
bool well_formed_at(std::string_view text, std::size_t at, const CodePoint& cp) {
  if (cp.value != kReplacementCharacter) return true;
  // The size alone is not enough: F1 80 80 cut short is also an ill-formed subpart of three bytes.
  return cp.size == 3 && text.compare(at, 3, "\xEF\xBF\xBD") == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const CodePoint cp = decode_at(bytes, at);
    if (!well_formed_at(bytes, at, cp)) return false;
    at += cp.size;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const CodePoint cp = decode_at(bytes, at);
    if (well_formed_at(bytes, at, cp)) {
      out.append(bytes.substr(at, cp.size));
    } else {
      // One bad byte grows to three here, so the output can outgrow the reserved size.
      append_utf8(out, kReplacementCharacter);
    }
    at += cp.size;
  }
  return out;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += decode_at(text, at).size) ++count;
  return count;
}

std::string_view first_scalars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count) {
    at += decode_at(text, at).size;
  }
  return text.substr(0, at);
}

}  // namespace corvane::unicode
