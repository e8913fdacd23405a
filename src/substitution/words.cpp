/*
 * Finds a word's core by decoding characters inward from both ends, then derives affixes and key
 * from the two byte offsets.
 */
#include "substitution/words.hpp"

#include "unicode/case.hpp"
#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"

namespace corvane::substitution {
namespace {

// Byte offsets of the core: [begin, end); begin == end == word.size() without a letter or digit.
struct CoreBounds {
  std::size_t begin;
  std::size_t end;
};

// For "(teh)," the forward scan stops at 1 and the backward scan at 4, giving the core "teh".
CoreBounds core_bounds(std::string_view word) {
  std::size_t begin = 0;
  while (begin < word.size()) {
    const auto cp = unicode::decode_at(word, begin);
    if (unicode::is_alphanumeric(cp.value)) break;
    begin += cp.size;
  }
  if (begin == word.size()) return {word.size(), word.size()};
  std::size_t end = word.size();
  // Stops at the latest on the letter or digit found at `begin`, so a word with a core has end >
  // begin.
  while (end > begin) {
    const auto cp = unicode::decode_before(word, end);
    if (unicode::is_alphanumeric(cp.value)) break;
    end -= cp.size;
  }
  return {begin, end};
}

}  // namespace

WordAffixes split_word_affixes(std::string_view word) {
  const CoreBounds core = core_bounds(word);
  // Equal bounds therefore mean no core; an empty word also lands here, with two empty affixes.
  if (core.begin == core.end) return {word, word};
  return {word.substr(0, core.begin), word.substr(core.end)};
}

std::string_view word_core(std::string_view word) {
  const CoreBounds core = core_bounds(word);
  return word.substr(core.begin, core.end - core.begin);
}

std::string normalize_word(std::string_view word) {
  return unicode::to_lower_each(word_core(word));
}

}  // namespace corvane::substitution
