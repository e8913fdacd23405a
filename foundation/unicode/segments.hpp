// Text segmentation over ICU's break iterators, with the root locale: extended grapheme
// clusters (user-perceived characters) and word boundaries after Unicode Standard Annex 29.
//
// Word boundaries and dictionaries: ICU refines the rules of the annex with dictionaries for
// scripts written without spaces. Runs of Han, Hiragana and Katakana are split into dictionary
// words ("我们今天去北京" gives 我们 / 今天 / 去 / 北京, where the bare rules would make every
// ideograph and every hiragana a word of its own), and Thai, Lao, Khmer and Myanmar runs are
// split into dictionary words too (the bare rules would make a whole Thai run one word). We keep
// this behaviour on purpose: word counts of Chinese, Japanese and Thai dictations then count
// words as a reader does, not characters or whole sentences. Everywhere else the annex holds:
// "it's", "3.5" and "e-mail"'s pieces follow its rules, and white space and punctuation form
// segments of their own.
//
// Results are views into the argument (or byte offsets in it). Input should be well-formed UTF-8;
// ill-formed bytes segment as U+FFFD. ICU counts positions in 32 bits, so a text must stay under
// 2 GiB. Thread-safe: each thread keeps its own iterators.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvane::unicode {

// Byte length of the first extended grapheme cluster (0 for an empty text).
std::size_t first_grapheme_size(std::string_view text);

// Byte offsets of every grapheme cluster boundary, from 0 to text.size() inclusive.
std::vector<std::size_t> grapheme_boundaries(std::string_view text);

std::size_t grapheme_count(std::string_view text);

// Every segment between two word boundaries, in order, including white space and punctuation.
std::vector<std::string_view> word_segments(std::string_view text);

// The word segments that hold at least one letter or digit (see properties.hpp).
std::vector<std::string_view> alphanumeric_words(std::string_view text);

std::size_t count_alphanumeric_words(std::string_view text);

}  // namespace corvane::unicode
