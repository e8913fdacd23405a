/*
 * Pins how UTF-8 text is decoded, repaired, counted, cut and encoded. The expected values are
 * written as raw bytes, so a fault shared by the encoder and decoder cannot hide itself.
 * Ill-formed input is never an error here: it comes out as U+FFFD.
 */
#include "unicode/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::unicode {
namespace {

TEST(Utf8, DecodesEachLengthWithItsSize) {
  struct Case {
    std::string text;
    char32_t value;
    std::size_t size;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xEF\xBF\xBD", kReplacementCharacter, 3},
  };
  // Each text is one scalar value, so decoding forwards from the start and backwards from the end
  // must give the same value and size. A real U+FFFD has size 3, which tells it apart from a stray
  // byte decoded as U+FFFD with size 1.
  for (const auto& c : cases) {
    const CodePoint cp = decode_at(c.text, 0);
    EXPECT_EQ(cp.value, c.value) << c.text;
    EXPECT_EQ(cp.size, c.size) << c.text;
    const CodePoint back = decode_before(c.text, c.text.size());
    EXPECT_EQ(back.value, c.value) << c.text;
    EXPECT_EQ(back.size, c.size) << c.text;
  }
}

// n replacement characters.
std::string fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\xEF\xBF\xBD";
  return out;
}

// Each ill-formed sequence becomes one U+FFFD per maximal subpart, the policy of the Unicode
// standard's recommended practice.
TEST(Utf8, LossyRepairReplacesMaximalSubparts) {
  // E2 82 could begin a valid sequence, so the two bytes become one replacement; C0 can begin
  // none, so C0 and AF are replaced one by one.
  struct Case {
    std::string bytes;
    std::string repaired;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\x80z", "a" + fffd(1) + "z"},  // stray continuation
      {"a\xC3", "a" + fffd(1)},         // truncated at the end
      {"\xE2\x82z", fffd(1) + "z"},     // truncated three-byte form: one
      {"\xF0\x9F\x98", fffd(1)},        // truncated four-byte form: one
      {"\xC0\xAF", fffd(2)},            // overlong: each byte
      {"\xED\xA0\x80", fffd(3)},        // surrogate: each byte
      {"\xF4\x90\x80\x80", fffd(4)},    // above U+10FFFF: each byte
      {"\xFF", fffd(1)},
      {fffd(1), fffd(1)},  // a real U+FFFD stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
    // Text is valid exactly when repair leaves it unchanged, which includes text that already
    // holds a U+FFFD.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired);
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes)));
  }
}

TEST(Utf8, ScalarCountsAndBoundaries) {
  const std::string text = "e\xCC\x81\xF0\x9F\x98\x80!";  // e + combining acute, emoji, "!"
  EXPECT_EQ(scalar_count(text), 4u);
  EXPECT_EQ(scalar_count(""), 0u);
  // Each stray continuation byte counts as one, so "a" and two of them make 3.
  EXPECT_EQ(scalar_count("a\x80\x80"), 3u);
  // Prefixes end between scalar values, never inside one.
  EXPECT_EQ(first_scalars(text, 2), "e\xCC\x81");
  EXPECT_EQ(first_scalars(text, 3), "e\xCC\x81\xF0\x9F\x98\x80");
  EXPECT_EQ(first_scalars(text, 4), text);
  EXPECT_EQ(first_scalars(text, 40), text);
  EXPECT_EQ(first_scalars(text, 0), "");
  EXPECT_TRUE(is_char_boundary(text, 1));
  // The accent fills bytes 1 and 2, so offset 2 falls inside it.
  EXPECT_FALSE(is_char_boundary(text, 2));
  EXPECT_TRUE(is_char_boundary(text, text.size()));

  std::vector<std::size_t> offsets;
  std::u32string values;
  for (const CodePointAt cp : code_points(text)) {
    offsets.push_back(cp.offset);
    values.push_back(cp.value);
  }
  // The sizes are 1, 2, 4 and 1 bytes, so the values start at 0, 1, 3 and 7.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 7}));
  EXPECT_EQ(values, U"e\u0301\U0001F600!");
}

TEST(Utf8, DecodeBeforeAStrayContinuationIsOneByte) {
  const std::string text = "a\x80";
  const CodePoint cp = decode_before(text, 2);
  EXPECT_EQ(cp.value, kReplacementCharacter);
  // Stepping back must take only the stray byte; a larger size would swallow the "a" before it.
  EXPECT_EQ(cp.size, 1u);
}

TEST(Utf8, EncodesAndRefusesNonScalars) {
  std::string out;
  for (const char32_t value : {U'A', U'\u00DF', U'\u3000', U'\U0010FFFF'}) append_utf8(out, value);
  EXPECT_EQ(out, "A\xC3\x9F\xE3\x80\x80\xF4\x8F\xBF\xBF");
  std::string bad;
  // A surrogate and the first value past U+10FFFF are each written as U+FFFD, not skipped.
  append_utf8(bad, 0xD800);
  append_utf8(bad, 0x110000);
  EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvane::unicode
