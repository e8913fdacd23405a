// The spell checker of this system: enchant-2 with whatever dictionaries are installed
// (hunspell-en-us on a standard set-up). Texts are cut into words with ICU's word boundaries;
// numbers and punctuation are not checked. Dictionaries are opened on first use and kept for the
// life of the checker; enchant itself is not thread-safe, so one lock serialises every check.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/mutex.hpp"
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
  // The dictionary of `language`, or nullptr when none is installed.
  EnchantDict* dictionary_for(const std::string& language) REQUIRES(mu_);

  Mutex mu_;
  EnchantBroker* broker_ GUARDED_BY(mu_);
  // A null dictionary remembers a missing one.
  std::map<std::string, EnchantDict*> dictionaries_ GUARDED_BY(mu_);
};

}  // namespace corvane::platform
