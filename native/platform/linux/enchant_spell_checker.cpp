/*
 * Tells whether a text holds a word that the dictionary of a given language rejects.
 * has_misspelling cuts the text with words_of, gets the dictionary through dictionary_for and
 * stops at the first rejected word. What cannot be checked, such as invalid UTF-8 or a language
 * without a dictionary, counts as having no misspelling.
 */
#include "platform/linux/enchant_spell_checker.hpp"

#include "platform/utf16.hpp"

#include <enchant.h>
#include <unicode/ubrk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {
namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// The words of `text` that carry letters (ICU's word rule statuses for letters, kana and
// ideographs), as UTF-8; nothing when `text` is not valid UTF-8.
std::optional<std::vector<std::string>> words_of(std::string_view text) {
  auto text16 = utf16_from_utf8(text);
  if (!text16) return std::nullopt;
  auto length16 = static_cast<int32_t>(text16->size());
  UErrorCode status = U_ZERO_ERROR;
  // The iterator reads text16's buffer without copying it, so text16 must outlive it and stay
  // unchanged.
  std::unique_ptr<UBreakIterator, BreakIteratorCloser> words(
      ubrk_open(UBRK_WORD, "", text16->data(), length16, &status));
  if (U_FAILURE(status)) return std::nullopt;
  std::vector<std::string> out;
  int32_t start = ubrk_first(words.get());
  for (int32_t end = ubrk_next(words.get()); end != UBRK_DONE;
       start = end, end = ubrk_next(words.get())) {
    int32_t rule = ubrk_getRuleStatus(words.get());
    // The status describes the piece that ends here: "Hi, 42" breaks at 2, 3, 4 and 6, and only
    // "Hi" is kept.
    if (rule < UBRK_WORD_LETTER || rule >= UBRK_WORD_IDEO_LIMIT) continue;
    out.push_back(utf8_from_utf16(std::u16string_view(*text16).substr(
        static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
  }
  return out;
}

}  // namespace

EnchantSpellChecker::EnchantSpellChecker() : broker_(enchant_broker_init()) {}

EnchantSpellChecker::~EnchantSpellChecker() {
  if (!broker_) return;
  // Dictionaries belong to the broker, so they are freed before it.
  for (auto& [language, dict] : dictionaries_) {
    if (dict) enchant_broker_free_dict(broker_, dict);
  }
  enchant_broker_free(broker_);
}

EnchantDict* EnchantSpellChecker::dictionary_for(const std::string& language) {
  auto found = dictionaries_.find(language);
  if (found != dictionaries_.end()) return found->second;
  EnchantDict* dict = nullptr;
  // enchant refuses (with a critical warning) empty tags; a tag with a NUL would be cut short.
  if (broker_ && !language.empty() && language.find('\0') == std::string::npos) {
    dict = enchant_broker_request_dict(broker_, language.c_str());
  }
  // A failed request is stored too, so a dictionary installed later is not noticed by this
  // checker.
  dictionaries_.emplace(language, dict);
  return dict;
}

bool EnchantSpellChecker::has_misspelling(std::string_view text, std::string_view language) {
  auto words = words_of(text);
  if (!words || words->empty()) return false;
  MutexLock lock(mu_);
  EnchantDict* dict = dictionary_for(std::string(language));
  if (!dict) return false;
  for (const auto& word : *words) {
    // Zero means the word is known and a negative result is an error, which is passed over like a
    // known word.
    if (enchant_dict_check(dict, word.data(), static_cast<ssize_t>(word.size())) > 0) return true;
  }
  return false;
}

}  // namespace corvane::platform
