/*
 * Table-driven tests of two related functions: one extracts the numbers a text states, the other
 * uses such facts to decide whether a corrected text may replace the cleaned one. The extraction
 * tables go through keys_of, which drops the positions, so byte offsets have a test of their own.
 * The expected keys matter beyond extraction, because two spellings count as the same number in
 * the acceptance table just where their keys are equal, as with "3" and "three".
 */
#include "post_processing/numeric_facts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unicode/normalization.hpp"

namespace corvane::post_processing::numeric_facts {
namespace {

using Keys = std::vector<std::string>;

// Keeps the facts in the order they were extracted and keeps repeats, so comparing two Keys also
// checks order and count: "$5 or $ 5" must give "n:$5" twice.
Keys keys_of(std::string_view text, std::string_view language) {
  Keys keys;
  for (const NumericFact& fact : extract_numeric_facts(text, language)) keys.push_back(fact.key);
  return keys;
}

// A key is the token in lower case with the spaces after its sign removed: "- 5" and "-5" both
// give "n:-5", and "1.5M" gives "n:1.5m". Nothing else is normalised. U+2212 and the hyphen stay
// different, "10,000" is not "10000", and the currency in "5 dollars" is not part of the key.
// Letters touching a digit belong to the token, before it as in "mp3" or after it as in "10km".
TEST(ExtractNumericFacts, DigitTokens) {
  struct Case {
    std::string text;
    Keys keys;
  } cases[] = {
      {"I have 3 cats", {"n:3"}},
      {"$5 or $ 5 or 5 dollars", {"n:$5", "n:$5", "n:5"}},
      {"\u22125 and -5 and - 5", {"n:\u22125", "n:-5", "n:-5"}},
      {"\u00A35, \u20AC10, +3", {"n:\u00A35", "n:\u20AC10", "n:+3"}},
      {"10,000 vs 10000", {"n:10,000", "n:10000"}},
      {"1.5M people", {"n:1.5m"}},
      {"on 2024-01-05 at 10:30, 1/2 of 3.5", {"n:2024-01-05", "n:10:30", "n:1/2", "n:3.5"}},
      {"10km 5pm 3rd", {"n:10km", "n:5pm", "n:3rd"}},
      {"5pm-6pm", {"n:5pm", "n:-6pm"}},  // a separator needs a digit before it
      {"1..2", {"n:1", "n:.2"}},
      {".5 and ,25", {"n:.5", "n:,25"}},
      {"mp3 H2O", {"n:mp3", "n:h2o"}},
      {"$$$5", {"n:$$$5"}},
      {"$$$$5", {"n:$$$5"}},  // three sign-like characters end the look-ahead of the first
      {"$ , . 5", {"n:$,.5"}},
      {"- x and $", {}},
      {"x\u00B2 \u00BD \u0661\u0662\u0663", {"n:x\u00B2", "n:\u00BD", "n:\u0661\u0662\u0663"}},
      {"5,", {"n:5"}},
      {"", {}},
      // CJK number ideographs are letters: no fact. U+3007 is general category Nl: a digit.
      {"\u4E94\u4E2A\u82F9\u679C \u4E09\u5341", {}},
      {"\u3007", {"n:\u3007"}},
  };
  // The rows must stay free of English number words, since those yield facts for "en" and none for
  // the empty language, and the two expectations would then disagree.
  for (const auto& c : cases) {
    EXPECT_EQ(keys_of(c.text, "en"), c.keys) << c.text;
    EXPECT_EQ(keys_of(c.text, ""), c.keys) << c.text;  // digits count in every language
  }
}

// Three key forms come out of number words. A lone word with a settled value shares the digit
// form, so "twelve" gives "n:12". A lone word such as French "un", which is also an article, gives
// "word:un". A run of words is not added up but kept as lower-case words joined by single spaces,
// so "twenty-one" gives "words:twenty one". A comma or an ordinary word ends a run. The language
// code must match exactly: "EN" and "eng" find nothing.
TEST(ExtractNumericFacts, NumberWords) {
  struct Case {
    const char* language;
    std::string text;
    Keys keys;
  } cases[] = {
      {"en", "twelve apples", {"n:12"}},
      {"es", "doce", {"n:12"}},
      {"pt", "doze", {"n:12"}},
      {"fr", "douze", {"n:12"}},
      {"en", "Zero ONE nineteen", {"words:zero one nineteen"}},
      {"en", "one hundred and five", {"words:one hundred and five"}},
      {"en", "twenty-one", {"words:twenty one"}},
      {"en", "TWENTY - One", {"words:twenty one"}},
      {"en", "five big six", {"n:5", "n:6"}},
      {"en", "five, six", {"n:5", "n:6"}},
      {"en", "3 twelve 4", {"n:3", "n:12", "n:4"}},  // digit facts never join
      {"en", "minus point", {"words:minus point"}},
      {"fr", "vingt et un", {"words:vingt et un"}},
      {"fr", "un chat", {"word:un"}},
      {"fr", "dix-sept", {"words:dix sept"}},  // French stops at seize
      {"fr", "dix sept", {"words:dix sept"}},
      {"fr", "sept", {"n:7"}},
      {"es", "un gato y uno", {"word:un", "n:1"}},
      {"es", "treinta y dos", {"words:treinta y dos"}},
      {"pt", "duas", {"n:2"}},
      {"pt", "um", {"word:um"}},
      {"pt", "vinte e um", {"words:vinte e um"}},
      {"de", "drei", {}},
      {"en", "eins", {}},
      {"", "twelve", {}},
      {"eng", "twelve", {}},
      {"EN", "twelve", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys_of(c.text, c.language), c.keys) << c.language << " " << c.text;
  }
}

// The word tables are stored in NFC: the composed spelling of each accented word is recognised.
TEST(ExtractNumericFacts, AccentedWordsMatchInNfc) {
  struct Case {
    const char* language;
    std::string word;
    std::string key;
  } cases[] = {
      {"fr", "z\u00E9ro", "n:0"},
      {"es", "diecis\u00E9is", "n:16"},
      {"pt", "tr\u00EAs", "n:3"},
      {"es", "veintid\u00F3s", "word:veintid\u00F3s"},
      {"es", "veintitr\u00E9s", "word:veintitr\u00E9s"},
      {"es", "veintis\u00E9is", "word:veintis\u00E9is"},
      {"es", "mill\u00F3n", "word:mill\u00F3n"},
      {"pt", "milh\u00E3o", "word:milh\u00E3o"},
      {"pt", "milh\u00F5es", "word:milh\u00F5es"},
      {"pt", "v\u00EDrgula", "word:v\u00EDrgula"},
      {"pt", "TR\u00CAS", "n:3"},
  };
  for (const auto& c : cases) {
    // Checks the row before the extractor: a literal typed with combining accents would fail here
    // and not look like a missing table entry.
    ASSERT_TRUE(unicode::is_nfc(c.word));
    EXPECT_EQ(keys_of(c.word, c.language), Keys{c.key}) << c.word;
  }
}

TEST(ExtractNumericFacts, PositionsAreByteOffsets) {
  const auto facts = extract_numeric_facts("\u00E9t\u00E9: twenty-one, $ 5", "en");
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0], (NumericFact{"words:twenty one", 7, 17, true}));
  EXPECT_EQ(facts[1], (NumericFact{"n:$5", 19, 22, false}));
}

// A correction passes when both texts give the same keys in the same order. It may also lose a
// number that the speaker took back: in "5, no, 6" the phrase "no" follows a boundary and another
// number comes after it, so "6" alone is accepted. Words between the number and the phrase must
// recur after the new number, which is why "5 apples, no, 6 pears" keeps both. Gaining a number is
// refused, as in "a few days" to "2 days". Text without facts is not compared, so "drei" may
// become "vier".
TEST(CorrectionPreservesFacts, Cases) {
  struct Case {
    const char* language;
    std::string cleaned;
    std::string corrected;
    bool accepted;
  } cases[] = {
      {"en", "I have 3 cats", "I have three cats", true},
      {"en", "I have 3 cats", "I have 4 cats", false},
      {"en", "3 apples", "three apples", true},
      {"en", "Meet at 5, no, 6 pm", "Meet at 6 pm", true},
      {"en", "Meet at 5 no 6", "Meet at 6", false},  // the phrase must follow a boundary
      {"en", "Buy 5 apples, no, 6 apples", "Buy 6 apples", true},
      {"en", "Buy 5 apples, no, 6 pears", "Buy 6 pears", false},
      {"en", "Buy 5 Apples, NO, 6 apples.", "Buy 6 apples.", true},
      {"en", "Buy 5 apple, no, 6 apples", "Buy 6 apples", false},  // "apple" runs on
      {"en", "Buy 5 apples,no, 6 apples", "Buy 6 apples", true},
      {"en", "Buy 5 red-apples, no, 6 red-apples", "Buy 6 red-apples", true},
      {"en", "at 3, actually 4", "at 4", true},
      {"en", "5, make that 6", "6", true},
      {"en", "5, rather, 6", "6", true},
      {"en", "5 \u2014 no \u2014 6", "6", true},
      {"en", "5, no, 6, no, 7", "7", true},
      {"en", "5, no, 6", "5", false},     // the kept number was not the one taken back
      {"en", "5, 6, no", "5", false},     // the last fact is never taken back
      {"en", "5, no, 6", "6, 7", false},  // as many facts as before
      {"en", "in two days", "in 2 days", true},
      {"en", "in a few days", "in 2 days", false},
      {"en", "3 then 4", "4 then 3", false},
      {"en", "twenty-one", "21", false},
      {"en", "$5", "5 dollars", false},
      {"en", "\u22125", "-5", false},
      {"en", "10,000", "10000", false},
      {"en", "", "", true},
      {"en", "hello there", "hello, world", true},
      {"de", "drei Katzen", "vier Katzen", true},
      {"de", "drei Katzen", "3 Katzen", false},
      {"de", "3 Katzen", "4 Katzen", false},
      {"de", "5, no, 6", "6", false},  // no correction phrases in German
      {"", "5, no, 6", "6", false},
      {"pt", "duas", "2", true},
      {"pt", "um", "1", false},
      {"pt", "5, n\u00E3o, 6", "6", true},
      {"pt", "5, na verdade, 6", "6", true},
      {"es", "5, mejor 6", "6", true},
      {"es", "5, en realidad, 6", "6", true},
      {"fr", "5, non, 6", "6", true},
      {"fr", "5, plut\u00F4t 6", "6", true},
      {"fr", "5, en fait 6", "6", true},
      {"en", "\u4E94 apples", "5 apples", false},  // the ideograph was no fact
  };
  for (const auto& c : cases) {
    EXPECT_EQ(correction_preserves_facts(c.cleaned, c.corrected, c.language), c.accepted)
        << c.language << " [" << c.cleaned << "] -> [" << c.corrected << "]";
  }
}

}  // namespace
}  // namespace corvane::post_processing::numeric_facts
