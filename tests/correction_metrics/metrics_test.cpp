// Metric words and the word edit distance; the distance is checked against the plain full
// Levenshtein table on many random pairs, since the fast path skips most of that table.
#include "correction_metrics/metrics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace corvane::correction_metrics {
namespace {

using Words = std::vector<std::string>;

TEST(MetricWords, KeepsLowercasedWordsWithLettersOrDigits) {
  EXPECT_EQ(metric_words("Um, send it NOW!"), (Words{"um", "send", "it", "now"}));
  // An apostrophe or point inside a word stays, while the lone dash has no letter or digit and
  // yields no word.
  EXPECT_EQ(metric_words("It's 3.5 km — ok?"), (Words{"it's", "3.5", "km", "ok"}));
  // A capital sigma becomes ς only at the end of a word, which lowercasing letter by letter would
  // miss.
  EXPECT_EQ(metric_words("ΟΔΟΣ"), (Words{"οδος"}));  // the word is lowercased as a whole
  EXPECT_EQ(metric_words(" ... !? "), Words{});
  EXPECT_EQ(metric_words(""), Words{});
}

// Keeps two rows of the table: previous[j] is the distance from the first i - 1 words of a to the
// first j words of b. For {"a", "b"} against {"b", "a"} the rows are 0 1 2, then 1 1 1, then 2 1
// 2, giving 2.
std::uint64_t reference(const Words& a, const Words& b) {
  std::vector<std::uint64_t> previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      current[j] = std::min(
          {previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1), previous[j] + 1, current[j - 1] + 1});
    }
    // The finished row moves into previous, so the result is read from there, also when a is empty
    // and the loop never runs.
    std::swap(previous, current);
  }
  return previous[b.size()];
}

TEST(WordEditDistance, Examples) {
  EXPECT_EQ(word_edit_distance({}, {}), 0u);
  EXPECT_EQ(word_edit_distance({"a", "b"}, {}), 2u);
  EXPECT_EQ(word_edit_distance({}, {"a"}), 1u);
  EXPECT_EQ(word_edit_distance({"um", "send", "it", "now"}, {"send", "it", "now"}), 1u);
  EXPECT_EQ(word_edit_distance({"a", "b", "c"}, {"a", "x", "c"}), 1u);
  EXPECT_EQ(word_edit_distance({"a", "b"}, {"b", "a"}), 2u);
  // Words are compared whole: one replaced and one added make 2, however many letters differ.
  EXPECT_EQ(word_edit_distance({"kitten", "x"}, {"sitting", "x", "y"}), 2u);
}

TEST(WordEditDistance, AgreesWithTheFullTable) {
  // The fixed seed repeats the same pairs on each run, so a reported trial number can be
  // reproduced.
  std::mt19937 random(7);
  const Words alphabet = {"a", "b", "c", "d", "e", "f"};
  for (int trial = 0; trial < 3000; ++trial) {
    // Cycles from 1 to 6 distinct words; few symbols give many repeated words and so many equally
    // short alignments.
    const std::size_t symbols = 1 + trial % alphabet.size();
    auto make = [&](std::size_t n) {
      Words w;
      for (std::size_t i = 0; i < n; ++i) w.push_back(alphabet[random() % symbols]);
      return w;
    };
    Words a = make(random() % 40);
    Words b;
    if (trial % 3 == 0) {
      b = make(random() % 40);
    } else {  // a light edit of a, the common case
      b = a;
      const int edits = static_cast<int>(random() % 5);
      for (int e = 0; e < edits; ++e) {
        // The position may be one past the end: an insertion then appends, while a removal or
        // replacement does nothing.
        const std::size_t at = b.empty() ? 0 : random() % (b.size() + 1);
        switch (random() % 3) {
          case 0:
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), alphabet[random() % symbols]);
            break;
          case 1:
            if (at < b.size()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
            break;
          default:
            if (at < b.size()) b[at] = alphabet[random() % symbols];
        }
      }
    }
    ASSERT_EQ(word_edit_distance(a, b), reference(a, b)) << "trial " << trial;
    // The distance is symmetric, so swapped arguments must match the same reference.
    ASSERT_EQ(word_edit_distance(b, a), reference(a, b)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace corvane::correction_metrics
