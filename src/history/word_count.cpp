#include "history/word_count.hpp"

#include "store/repository.hpp"

namespace corvane::history {
namespace {

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 character at `text[i]`: its code point and length. An invalid sequence is
// one byte long and answers a code point that is not white space.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > text.size()) return {0xFFFD, 1};
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // An overlong form is not a character either (C0 A0 must not read as a space).
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[len]) return {0xFFFD, 1};
  return {c, len};
}

}  // namespace

std::uint64_t count_words(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    auto [c, len] = decode(text, i);
    bool space = is_white_space(c);
    if (!space && !in_word) ++words;
    in_word = !space;
    i += len;
  }
  return words;
}

expected<std::uint64_t, LocalStoreError> count_transcript_words(store::Statement& statement) {
  std::uint64_t total = 0;
  for (;;) {
    auto row = statement.step();
    if (!row) return unexpected(row.error());
    if (!*row) return total;
    auto text = statement.column_text(0);
    if (!text) return unexpected(text.error());
    total += count_words(*text);
  }
}

}  // namespace corvane::history
