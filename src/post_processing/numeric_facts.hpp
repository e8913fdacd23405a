// The numeric-facts guard: the on-device correction of a transcript must not change what the
// speaker said about numbers (amounts, times, dates, versions, counts spoken as words).
//
// `extract_numeric_facts` lists the numbers of a text in order: digit tokens in every language
// ("$ 5" -> "n:$5", "2024-01-05", "10km"), and for English, Spanish, Portuguese and French the
// number words ("twelve" -> "n:12", "hundred" -> "word:hundred", chains such as "twenty-one" ->
// "words:twenty one"). `correction_preserves_facts` accepts a correction that keeps every fact
// of the cleaned text in order, or that only drops facts the speaker corrected in the same
// breath ("5 apples, no, 6 apples"). Texts are UTF-8; positions are byte offsets. Pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::post_processing::numeric_facts {

struct NumericFact {
  std::string key;  // "n:" + token or value, "word:" + word, or "words:" + joined words
  std::size_t start = 0;
  std::size_t end = 0;   // exclusive
  bool is_word = false;  // made of number words

  friend bool operator==(const NumericFact&, const NumericFact&) = default;
};

// `language` is the lowercased part of the locale before its first "-" or "_" (possibly empty);
// number words count only for exactly "en", "es", "pt" and "fr".
std::vector<NumericFact> extract_numeric_facts(std::string_view text, std::string_view language);

// Whether the corrected text keeps the numeric facts of the cleaned text (compared by key).
bool correction_preserves_facts(std::string_view cleaned, std::string_view corrected,
                                std::string_view language);

}  // namespace corvane::post_processing::numeric_facts
