/*
 * Runs the CLD2 identifier over short texts and compares each answer with a plain language code,
 * or with no answer where the text is empty, has no letters, is broken UTF-8 or is in a language
 * outside the table.
 */
#include "platform/linux/cld2_language_identifier.hpp"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(Cld2LanguageIdentifier, AnswersThePlainCodesOfTheLanguageTable) {
  const auto identifier = make_cld2_language_identifier();
  // Simplified and traditional Chinese both answer zh. The last text ends inside a two-byte UTF-8
  // sequence.
  struct Case {
    const char* text;
    std::optional<std::string> code;
  } cases[] = {
      {"The quick brown fox jumps over the lazy dog", "en"},
      {"hello", "en"},
      {"Bonjour tout le monde, comment allez-vous aujourd'hui ?", "fr"},
      {"Hallo, wie geht es dir heute?", "de"},
      {"Jeg heter Ola og bor i Oslo, jeg liker å gå på tur.", "nb"},
      {"我们今天去公园散步吧", "zh"},
      {"這是一個繁體中文句子，我們今天去公園", "zh"},
      {"Это тест русского языка", "ru"},
      // Hebrew is not a language of the table.
      {"שלום עולם זה טקסט בעברית", std::nullopt},
      {"", std::nullopt},
      {"12345 ... !!", std::nullopt},
      {"caf\xc3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(identifier->dominant_language(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace corvane::platform
