// Word affixes and word keys of substitution matching.
#include "substitution/words.hpp"

#include <gtest/gtest.h>

namespace corvane::substitution {
namespace {

TEST(SplitWordAffixes, Cases) {
  struct Case {
    const char* word;
    const char* prefix;
    const char* core;
    const char* suffix;
  };
  const Case cases[] = {
      {"teh", "", "teh", ""},
      {"(teh),", "(", "teh", "),"},
      {"don't", "", "don't", ""},
      {"\"¿Qué?\"", "\"¿", "Qué", "?\""},
      {"…42%", "…", "42", "%"},
      {"²", "", "²", ""},  // a numeric character (No) is a digit
      {"«北京»", "«", "北京", "»"},
      {"&", "&", "", "&"},  // no letter or digit: the whole word both ways
      {"--", "--", "", "--"},
      {"", "", "", ""},
      {"a-b", "", "a-b", ""},
  };
  for (const auto& c : cases) {
    const auto affixes = split_word_affixes(c.word);
    EXPECT_EQ(affixes.prefix, c.prefix) << c.word;
    EXPECT_EQ(affixes.suffix, c.suffix) << c.word;
    EXPECT_EQ(word_core(c.word), c.core) << c.word;
  }
}

TEST(NormalizeWord, LowercasesTheCoreCharacterByCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"Teh,", "teh"},  {"(NEW", "new"}, {"ΟΔΟΣ.", "οδοσ"},  // no final-sigma context rule
      {"İ", "i\u0307"}, {"ǅ", "ǆ"},      {"!?", ""},        {"Straße", "straße"},
  };
  for (const auto& [word, key] : cases) EXPECT_EQ(normalize_word(word), key) << word;
}

}  // namespace
}  // namespace corvane::substitution
