/*
 * Checks a text word by word against the word set of one language and stops at the first unknown
 * word. add_language fills the sets and has_misspelling reads them, both under the same mutex.
 */
#include "platform/sim/sim_spell_checker.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::platform::sim {

// Adds to the words the language already has. An empty list still makes the language known, and
// then each word with a letter in it is misspelled.
void SimSpellChecker::add_language(const std::string& language,
                                   const std::vector<std::string>& words) {
  MutexLock lock(mu_);
  languages_[language].insert(words.begin(), words.end());
}

bool SimSpellChecker::has_misspelling(std::string_view text, std::string_view language) {
  MutexLock lock(mu_);
  auto known = languages_.find(language);
  if (known == languages_.end()) return false;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // The cast matters: ispunct is undefined for negative values, which a plain char can hold for
  // non-ASCII bytes.
  auto is_punct = [](char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !is_space(text[end])) ++end;
    // Trimming touches the ends only: "(helo," becomes "helo", while "don't" keeps its apostrophe.
    // After trailing white space the piece is empty and is passed over.
    std::string_view word = text.substr(i, end - i);
    while (!word.empty() && is_punct(word.front())) word.remove_prefix(1);
    while (!word.empty() && is_punct(word.back())) word.remove_suffix(1);
    // Bytes from 0x80 up belong to non-ASCII UTF-8 characters and count as letters, so a word
    // written wholly in another script is still looked up, while "2024" is not.
    bool has_letter = std::any_of(word.begin(), word.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    });
    if (has_letter && !known->second.contains(std::string(word))) return true;
    i = end;
  }
  return false;
}

}  // namespace corvane::platform::sim
