/*
 * Joins the vocabulary pieces of a token sequence into one byte string, then replaces whatever in
 * it is not well-formed UTF-8. The repair runs once over the joined string, not piece by piece,
 * because consecutive byte pieces can together spell one character. Token ids outside the
 * vocabulary are skipped without an error.
 */
#include "Transcript.hpp"

namespace corvane::ultra_runtime {
namespace {

constexpr std::string_view kWordBoundary = "\xE2\x96\x81";  // U+2581
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";   // U+FFFD

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  // The range allowed for the second byte. Some leads narrow it: E0 and F0 to shut out overlong
  // forms, F4 to stay at or below U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text
  // counts as malformed.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequence_length(text, i);
    if (length == 0) {
      out += kReplacement;
      // Moves on by one byte only, so the bytes after a bad lead are examined afresh: E2 96 41
      // gives two U+FFFD and then "A".
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string transcript_text(const std::vector<std::string>& vocabulary,
                            std::span<const int> tokens) {
  std::string raw;
  for (const int token : tokens) {
    if (token < 0 || static_cast<std::size_t>(token) >= vocabulary.size()) continue;
    const std::string_view piece = vocabulary[static_cast<std::size_t>(token)];
    if (piece.size() == 6 && piece.substr(0, 3) == "<0x" && piece[5] == '>' &&
        hex_digit(piece[3]) >= 0 && hex_digit(piece[4]) >= 0) {
      raw += static_cast<char>(hex_digit(piece[3]) * 16 + hex_digit(piece[4]));
      continue;
    }
    for (std::size_t i = 0; i < piece.size();) {
      if (piece.substr(i, kWordBoundary.size()) == kWordBoundary) {
        // Tests the output so far, not the token's position, so skipped ids before the first word
        // do not lead to a leading space.
        if (!raw.empty()) raw += ' ';
        i += kWordBoundary.size();
      } else {
        raw += piece[i++];
      }
    }
  }
  return valid_utf8(raw);
}

}  // namespace corvane::ultra_runtime
