#include "unicode/segments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace corvane::unicode {
namespace {

using Views = std::vector<std::string_view>;

TEST(Graphemes, ClustersAreUserPerceivedCharacters) {
  struct Case {
    std::string text;
    std::size_t first;
    std::size_t count;
  } cases[] = {
      {"", 0, 0},
      {"abc", 1, 3},
      {"e\u0301lan", 3, 4},                                // e + combining acute is one
      {"\r\nx", 2, 2},                                     // CR LF is one
      {"\U0001F469\u200D\U0001F4BB!", 11, 2},              // ZWJ sequence
      {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 8, 2},  // two flags
      {"\u1100\u1161\u11A8", 9, 1},                        // Hangul jamo syllable
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_grapheme_size(c.text), c.first) << c.text;
    EXPECT_EQ(grapheme_count(c.text), c.count) << c.text;
    const auto boundaries = grapheme_boundaries(c.text);
    EXPECT_EQ(boundaries.size(), c.count + 1) << c.text;
    EXPECT_EQ(boundaries.back(), c.text.size()) << c.text;
  }
}

TEST(Words, SegmentsFollowTheWordBoundaryRules) {
  EXPECT_EQ(word_segments("Hello, it's 3.5 o'clock!"),
            (Views{"Hello", ",", " ", "it's", " ", "3.5", " ", "o'clock", "!"}));
  EXPECT_EQ(alphanumeric_words("Hello, it's 3.5 o'clock!"),
            (Views{"Hello", "it's", "3.5", "o'clock"}));
  // Five words with spaces, a comma, an exclamation mark, an apostrophe and a number.
  EXPECT_EQ(count_alphanumeric_words("Send Bob's 12 files, now!"), 5u);
  EXPECT_EQ(count_alphanumeric_words(" -- ... !!"), 0u);
  EXPECT_EQ(count_alphanumeric_words(""), 0u);
  EXPECT_EQ(alphanumeric_words("caf\u00E9 na\u00EFve \u00BD"),
            (Views{"caf\u00E9", "na\u00EFve", "\u00BD"}));
  EXPECT_EQ(alphanumeric_words("e-mail foo_bar"), (Views{"e", "mail", "foo_bar"}));
}

// The chosen behaviour for scripts written without spaces: ICU's dictionaries split them into
// words, instead of one word per ideograph or kana (Han, Hiragana) or one per run (Thai).
TEST(Words, DictionariesSplitHanKanaAndThai) {
  EXPECT_EQ(alphanumeric_words("我们今天去北京"), (Views{"我们", "今天", "去", "北京"}));
  EXPECT_EQ(alphanumeric_words("今日は良い天気です"),
            (Views{"今日", "は", "良い", "天気", "です"}));
  EXPECT_EQ(alphanumeric_words("สวัสดีครับ"), (Views{"สวัสดี", "ครับ"}));
  EXPECT_EQ(count_alphanumeric_words("我们今天去北京。"), 4u);
  EXPECT_EQ(count_alphanumeric_words("hello 世界"), 2u);
}

TEST(Words, SegmentsCoverTheTextAndIllFormedBytes) {
  const std::string text =
      "a\xFF"
      "b c";
  std::string joined;
  for (const auto segment : word_segments(text)) joined += segment;
  EXPECT_EQ(joined, text);
}

TEST(Words, EachThreadSegmentsOnItsOwn) {
  std::vector<std::size_t> counts(4);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      threads.emplace_back([&counts, i] {
        std::size_t total = 0;
        for (int n = 0; n < 200; ++n) total += count_alphanumeric_words("one two, 三 four");
        counts[i] = total;
      });
    }
  }
  for (const std::size_t count : counts) EXPECT_EQ(count, 200u * 4u);
}

}  // namespace
}  // namespace corvane::unicode
