#include "unicode/properties.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::unicode {
namespace {

// The whole White_Space list, and the neighbours that C's isspace or a hand-made list would get
// wrong (zero-width space, BOM, the Mongolian vowel separator, U+001C..U+001F).
TEST(Properties, WhiteSpaceIsExactlyTheUnicodeList) {
  const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                       0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                       0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const std::vector<char32_t> not_white = {0x08,   0x0E,   0x1C,   0x1F,   0x7F, 0x200B,
                                           0x180E, 0xFEFF, 0x2060, 0x00AD, U'a', U'\u3001'};
  for (const char32_t c : white)
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
  for (const char32_t c : not_white)
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(Properties, LettersDigitsAndControls) {
  struct Case {
    char32_t c;
    bool alphabetic;
    bool numeric;
  } cases[] = {
      {U'a', true, false},      {U'Z', true, false},       {U'5', false, true},
      {U'\u00AA', true, false},  // feminine ordinal: a letter
      {U'\u00B2', false, true},  // superscript two (No)
      {U'\u00BD', false, true},  // one half (No)
      {U'\u0663', false, true},  // Arabic-Indic three (Nd)
      {U'\u2167', true, true},   // Roman numeral eight: Nl and Alphabetic
      {U'\u3007', true, true},   // ideographic zero: Nl
      {U'\u4E94', true, false},  // the ideograph five: a letter with a numeric value, not N
      {U'\u00E9', true, false}, {U'\u0301', false, false},  // combining acute: neither
      {U'_', false, false},     {U'-', false, false},      {U'\u00A0', false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_alphanumeric(c.c), c.alphabetic || c.numeric)
        << std::hex << static_cast<uint32_t>(c.c);
  }
  for (const char32_t c : {0x00, 0x1F, 0x7F, 0x85, 0x9F})
    EXPECT_TRUE(is_control(c)) << static_cast<uint32_t>(c);
  for (const char32_t c : {0x20, 0x7E, 0xA0, 0x2028})
    EXPECT_FALSE(is_control(c)) << static_cast<uint32_t>(c);
  EXPECT_TRUE(contains_alphanumeric("...\xC2\xBD"));
  EXPECT_FALSE(contains_alphanumeric("-- !?\xE3\x80\x81"));
}

TEST(WhiteSpace, TrimsAndSplitsAtTheUnicodeList) {
  const std::string nbsp = "\xC2\xA0";
  const std::string ideographic = "\xE3\x80\x80";
  const std::string text = nbsp + " \tone" + nbsp + "two\xE2\x80\x83 three" + ideographic;
  EXPECT_EQ(trim(text), "one" + nbsp + "two\xE2\x80\x83 three");
  EXPECT_EQ(trim_start(text), "one" + nbsp + "two\xE2\x80\x83 three" + ideographic);
  EXPECT_EQ(trim_end(text), nbsp + " \tone" + nbsp + "two\xE2\x80\x83 three");
  EXPECT_EQ(split_white_space(text), (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_EQ(count_white_space_words(text), 3u);

  // Zero-width space and U+3001 are not white space: they stay inside their pieces.
  EXPECT_EQ(split_white_space("a\xE2\x80\x8B"
                              "b c\xE3\x80\x81"
                              "d"),
            (std::vector<std::string_view>{"a\xE2\x80\x8B"
                                           "b",
                                           "c\xE3\x80\x81"
                                           "d"}));
  EXPECT_EQ(trim(" \n\xC2\x85 "), "");
  EXPECT_TRUE(split_white_space(nbsp + ideographic).empty());
  EXPECT_EQ(count_white_space_words(""), 0u);
}

TEST(WhiteSpace, PiecesAreViewsIntoTheText) {
  const std::string text = "  alpha\tbeta ";
  WhiteSpaceSplitter splitter(text);
  std::vector<std::size_t> offsets;
  while (const auto piece = splitter.next()) offsets.push_back(piece->data() - text.data());
  EXPECT_EQ(offsets, (std::vector<std::size_t>{2, 8}));
  EXPECT_FALSE(splitter.next().has_value());
}

}  // namespace
}  // namespace corvane::unicode
