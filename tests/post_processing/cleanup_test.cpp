#include "post_processing/cleanup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unicode/case.hpp"
#include "unicode/normalization.hpp"

namespace corvane::post_processing::cleanup {
namespace {

TEST(FillerTable, WordsAreLowercaseNfcAndKnownLanguagesOnly) {
  const char* with_words[] = {"ar", "bg", "cs", "da", "de", "en", "es", "et", "fi", "fr",
                              "hi", "hr", "hu", "it", "ja", "ko", "nb", "nl", "pl", "pt",
                              "ro", "ru", "sk", "sv", "tr", "uk", "vi", "zh"};
  std::size_t total = 0;
  for (const char* language : with_words) {
    const auto words = filler_words(language);
    EXPECT_FALSE(words.empty()) << language;
    total += words.size();
    for (const std::string_view word : words) {
      EXPECT_TRUE(unicode::is_nfc(word)) << language << " " << word;
      EXPECT_EQ(unicode::to_lower(word), word) << language << " " << word;
    }
  }
  EXPECT_EQ(total, 43u);  // 41 lists' worth, the Czech/Italian/Slovak list counted three times
  for (const char* language : {"el", "lt", "lv", "mt", "sl", "ca", "yue", "", "EN"}) {
    EXPECT_TRUE(filler_words(language).empty()) << language;
  }
  // The entries whose look-alikes are easy to confuse, byte for byte.
  EXPECT_EQ(filler_words("tr")[0], "\xC4\xB1\xC4\xB1");  // U+0131 twice
  EXPECT_EQ(filler_words("uk")[1], "\xD0\xB5\xD0\xB5");  // Cyrillic ie twice
  EXPECT_EQ(filler_words("hi")[0], "\xE0\xA4\x89\xE0\xA4\xAE\xE0\xA5\x8D");
  EXPECT_EQ(filler_words("vi")[0],
            "\xE1\xBB\xAB"
            "m");                           // U+1EEB precomposed
  EXPECT_EQ(filler_words("en")[2], "erm");  // tried before "er"
}

TEST(StripLeadingFiller, Cases) {
  struct Case {
    const char* language;
    std::string text;
    std::string expected;
  } cases[] = {
      {"en", "Um, let's go.", "Let's go."},
      {"en", "um, ", "um, "},                  // nothing after the separator
      {"en", "Um. Let's go", "Um. Let's go"},  // a period is no separator
      {"en", "Um so", "Um so"},
      {"en", "Umbrella, please", "Umbrella, please"},
      {"en", "UM, hi", "Hi"},
      {"en", "Uh, uh, okay", "Okay"},
      {"en", "uh, um, so", "So"},
      {"en", "Uh, \u00E9lan", "\u00C9lan"},
      {"en", "Uh, e\u0301lan", "E\u0301lan"},  // the whole first cluster is uppercased
      {"en", "uh, \u00DFo", "SSo"},            // full mapping: one letter becomes two
      {"en", "Erm, right", "Right"},
      {"en", "Er, right", "Right"},
      {"en", "  \u00A0Um,\u00A0\u3000next  ", "Next  "},  // leading space dropped, trailing kept
      {"en", "  plain text ", "  plain text "},           // nothing removed: text as it was
      {"en", "um\uFF0C hi", "Hi"},                        // full-width comma
      {"en", "um\u3001hi", "Hi"},                         // ideographic comma
      {"en", "um,, hi", ", hi"},                          // one separator per filler
      {"en", "um, , hi", ", hi"},
      {"en", "uh, 42 apples", "42 apples"},
      {"en", "um,\n", "um,\n"},
      {"ja", "えっと、明日", "明日"},
      {"ja", "ええと，明日", "明日"},
      {"zh", "嗯，呃，好的", "好的"},
      {"de", "\u00C4hm, also", "Also"},
      {"tr", "\u0131\u0131, tamam", "Tamam"},
      {"tr", "II, tamam", "II, tamam"},  // "ii" is not the lowercase of dotless "ıı"
      {"uk", "Ем, добре", "Добре"},
      {"fr", "Euh, heu, bon", "Bon"},
      {"en", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_leading_filler(c.text, c.language), c.expected)
        << c.language << " [" << c.text << "]";
  }
}

TEST(StripLeadingFiller, LanguagesWithoutFillersChangeNothing) {
  for (const char* language : {"el", "lt", "lv", "mt", "sl", "ca", "yue", "", "e", "EN"}) {
    EXPECT_EQ(strip_leading_filler("Um, hello", language), "Um, hello") << language;
  }
  // A filler of another language is not one here.
  EXPECT_EQ(strip_leading_filler("Euh, bonjour", "en"), "Euh, bonjour");
}

TEST(StripLeadingFiller, LongerWordsDoNotSplitAScalar) {
  // "ähm" is three bytes in "äh" + "m"; a text whose third byte is inside a scalar is skipped
  // for that word, not read as a broken candidate.
  EXPECT_EQ(strip_leading_filler("\u00E4\u00E9, ja", "de"), "\u00E4\u00E9, ja");
}

TEST(CollapseRepeatedListItem, Cases) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"We need eggs, milk, and eggs.", "We need eggs and milk."},
      {"Apples, pears, plums, or pears?", "Apples, pears, or plums?"},
      {"Apples, pears, and Plums.", "Apples, pears, and Plums."},
      {"Apples and pears, and pears", "Apples and pears, and pears"},
      {"Tea, coffee, And tea", "Tea, coffee, And tea"},
      {"A, B, and C, and A.", "A, B, and and C."},
      {"eggs, milk, and Eggs!?", "eggs and milk!?"},
      {"eggs, milk, bread, and milk", "eggs, milk, and bread"},
      {"eggs, milk, and milk .", "eggs and milk."},    // white space before the punctuation
      {"eggs, , milk, and milk", "eggs and milk"},     // empty items are skipped
      {"eggs, milk, and ...", "eggs, milk, and ..."},  // no key
      {"eggs, milk, and", "eggs, milk, and"},          // no connector with its space
      {"no list here", "no list here"},
      {"milk, eggs, or (milk)", "milk or eggs"},  // keys ignore edge punctuation
      {"buy more milk, eggs, and milk", "buy more milk and eggs"},
      {"eggs, more milk, and milk", "eggs, more milk, and milk"},  // only the first item's end
      {"eggs, milk, and bread, or milk", "eggs, milk, or and bread"},
      // Whole-item lowercase: "ΟΔΟΣ" ends in a final sigma like the spoken "οδος".
      {"Ξ, ΟΔΟΣ, and οδος", "Ξ and ΟΔΟΣ"},
      {"\u00E9t\u00E9, hiver, and \u00C9T\u00C9.", "\u00E9t\u00E9 and hiver."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collapse_repeated_list_item(c.text), c.expected) << "[" << c.text << "]";
  }
}

TEST(NormalizeListItem, Keys) {
  struct Case {
    std::string item;
    std::string key;
  } cases[] = {
      {"Milk!", "milk"},
      {"new-york", "new-york"},
      {"  I   need\u00A0\"Eggs\" ", "i need eggs"},
      {"-- ... ,", ""},
      {"(teh),", "teh"},
      {"\u00BD cup", "\u00BD cup"},
      {"\u0130stanbul", "i\u0307stanbul"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_list_item(c.item), c.key) << c.item;
}

TEST(NextListItem, SplitsAtCommasAndSkipsEmptyItems) {
  ListItemSplit split{" a , ,b,\u3000, c d ,"};
  std::vector<std::string_view> items;
  while (const auto item = next_list_item(split)) items.push_back(*item);
  EXPECT_EQ(items, (std::vector<std::string_view>{"a", "b", "c d"}));
  EXPECT_FALSE(next_list_item(split).has_value());
  ListItemSplit fullwidth{"a\uFF0Cb"};
  EXPECT_EQ(next_list_item(fullwidth), "a\uFF0Cb");  // only U+002C splits
}

}  // namespace
}  // namespace corvane::post_processing::cleanup
