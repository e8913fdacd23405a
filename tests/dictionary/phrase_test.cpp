// The phrase rules every dictionary entry, snippet trigger and learned term goes through.
#include "dictionary/phrase.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::dictionary {
namespace {

// Runs fixed phrases through validate_phrase, which returns the trimmed phrase or a
// PhraseRejection, and through normalize_phrase, which returns the text used for comparison.
// Validation keeps case and inner spacing; normalization gives up both. The repeat helper builds
// the length cases from a count of pieces, so a two-byte letter can show that the limit counts
// characters.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ValidatePhrase, TrimsAndKeepsInnerSpacing) {
  // The ideographic space U+3000 and the newline are trimmed like ASCII blanks, while the double
  // space between the words stays.
  auto phrase = validate_phrase("  Hello  World \u3000\n");
  ASSERT_TRUE(phrase);
  EXPECT_EQ(*phrase, "Hello  World");
}

TEST(ValidatePhrase, Refusals) {
  struct Case {
    std::string text;
    // No value means that the phrase must be accepted.
    std::optional<PhraseRejection> rejection;
  };
  const Case cases[] = {
      {"", PhraseRejection::empty},
      {" \t\u00a0\u2003 ", PhraseRejection::empty},
      {"a\tb", PhraseRejection::control_character},
      {"a\nb", PhraseRejection::control_character},
      {"a\u007fb", PhraseRejection::control_character},
      {"a\u0085b", PhraseRejection::control_character},  // white space and a control character
      {"a\u009fb", PhraseRejection::control_character},
      {"\tleading tab is trimmed", std::nullopt},
      {repeat("x", 60), std::nullopt},
      {repeat("x", 61), PhraseRejection::too_long},
      {repeat("é", 60), std::nullopt},  // 120 bytes, 60 characters
      {repeat("é", 61), PhraseRejection::too_long},
      {"  " + repeat("x", 60) + "  ", std::nullopt},  // counted after trimming
      {repeat("x", 61) + "\n", PhraseRejection::too_long},
  };
  for (const auto& c : cases) {
    auto phrase = validate_phrase(c.text);
    if (c.rejection) {
      // Stops before error() is read on a phrase that was accepted.
      ASSERT_FALSE(phrase) << c.text;
      EXPECT_EQ(phrase.error(), *c.rejection) << c.text;
    } else {
      EXPECT_TRUE(phrase) << c.text;
    }
  }
}

TEST(NormalizePhrase, CollapsesWhiteSpaceAndLowercasesTheWhole) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Hello  World ", "hello world"},
      {"NEW\u00a0\u00a0york\tCity", "new york city"},
      {"", ""},
      {"   ", ""},
      {"ΟΔΟΣ", "οδος"},                // final sigma: the text is lowercased as a whole
      {"İstanbul", "i\u0307stanbul"},  // root locale, never Turkish rules
      {"STRASSE Straße", "strasse straße"},
  };
  // Blank input normalizes to an empty string; unlike validation, this step has no refusal to
  // report.
  for (const auto& [text, normalized] : cases)
    EXPECT_EQ(normalize_phrase(text), normalized) << text;
}

}  // namespace
}  // namespace corvane::dictionary
