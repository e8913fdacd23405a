// Spelling checks of short texts in a given language.
//
// Languages are named as the dictation names them: BCP 47 tags ("en", "en-US") or POSIX names
// ("en_US"). A language for which no dictionary is installed, and "und", check as correctly
// spelled: the checker never guesses another language.
//
// Threads: safe to call from any thread. Not copyable.
#pragma once

#include <string_view>

namespace corvane::platform {

class SpellChecker {
 public:
  SpellChecker() = default;
  SpellChecker(const SpellChecker&) = delete;
  SpellChecker& operator=(const SpellChecker&) = delete;
  virtual ~SpellChecker() = default;

  // True when `text` (UTF-8) contains at least one word that the dictionary of `language` does
  // not know. Texts without words, and texts that are not valid UTF-8, are not misspelled.
  virtual bool has_misspelling(std::string_view text, std::string_view language) = 0;
};

}  // namespace corvane::platform
