// The enchant-2 spell checker with the installed en_US dictionary.
#include "platform/linux/enchant_spell_checker.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace corvane::platform {
namespace {

TEST(EnchantSpellChecker, ChecksWordsInTheGivenLanguage) {
  EnchantSpellChecker checker;
  struct Case {
    const char* text;
    const char* language;
    bool misspelled;
  };
  const Case cases[] = {
      {"hello world", "en_US", false},
      {"teh", "en_US", true},
      {"hello teh world", "en_US", true},
      {"Zarqo", "en_US", true},
      {"don't", "en_US", false},
      {"teh", "en-US", true},          // BCP 47 form
      {"teh", "en", true},             // a language without a region finds its dictionary
      {"12345, 67!", "en_US", false},  // numbers and punctuation are not words
      {"teh", "und", false},           // no dictionary: nothing is misspelled
      {"teh", "xx_YY", false},
      {"teh", "", false},
      {"", "en_US", false},
      {"\xff\xfe", "en_US", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checker.has_misspelling(c.text, c.language), c.misspelled)
        << c.text << " / " << c.language;
  }
}

// enchant keeps a personal word list per language beside its configuration; under the test suite
// that is the build tree, never the home of whoever runs the tests.
TEST(EnchantSpellChecker, KeepsItsPersonalFilesWhereItIsToldTo) {
  const char* config = std::getenv("ENCHANT_CONFIG_DIR");
  ASSERT_NE(config, nullptr) << "ENCHANT_CONFIG_DIR is not set: this test would write into "
                                "the real home";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    EXPECT_NE(std::filesystem::path(config), std::filesystem::path(home) / ".config" / "enchant");
  }
  EnchantSpellChecker checker;
  EXPECT_TRUE(checker.has_misspelling("teh", "en_US"));
  EXPECT_TRUE(std::filesystem::is_directory(config)) << "enchant did not use " << config;
}

}  // namespace
}  // namespace corvane::platform
