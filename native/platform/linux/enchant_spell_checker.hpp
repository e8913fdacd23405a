// The spell checker of this system: enchant-2 with whatever dictionaries are installed
// (hunspell-en-us on a standard set-up). Texts are cut into words with ICU's word boundaries;
// numbers and punctuation are not checked. Dictionaries are opened on first use and kept for the
// life of the checker; enchant itself is not thread-safe, so one lock serialises every check.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/spell_checker.hpp"

typedef struct str_enchant_broker EnchantBroker;
typedef struct str_enchant_dict EnchantDict;

namespace corvane::platform {

class EnchantSpellChecker final : public SpellChecker {
 public:
  EnchantSpellChecker();
  ~EnchantSpellChecker() override;

  bool has_misspelling(std::string_view text, std::string_view language) override;

 private:
  // The dictionary of `language`, or nullptr when none is installed. Called with mu_ held.
  EnchantDict* dictionary_for(const std::string& language);

  std::mutex mu_;
  EnchantBroker* broker_;
  std::map<std::string, EnchantDict*> dictionaries_;  // nullptr remembers a missing dictionary
};

}  // namespace corvane::platform
