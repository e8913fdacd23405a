// The word rules of substitution matching.
//
// A word is a piece of text between Unicode White_Space. Its prefix and suffix are the longest
// leading and trailing runs of characters that are not letters or digits (Alphabetic, or general
// category N); the core is what lies between, whatever it holds ("don't" is all core; "(teh),"
// has the prefix "(" and the suffix "),"). A word without any letter or digit is its own prefix
// and its own suffix, with an empty core. The word's key is its core lowercased one character at
// a time with no context (a capital sigma always becomes U+03C3), so a key never depends on the
// neighbouring words. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace corvane::substitution {

struct WordAffixes {
  std::string_view prefix;
  std::string_view suffix;
};

WordAffixes split_word_affixes(std::string_view word);

// The core of a word between its affixes (empty for a word without letters or digits).
std::string_view word_core(std::string_view word);

// The matching key of a word; empty for a word without letters or digits.
std::string normalize_word(std::string_view word);

}  // namespace corvane::substitution
