// A spell checker for tests: each language knows the words a test gives it, compared exactly
// (case matters); every other word of a known language is misspelled. Languages without a word
// list behave like languages without an installed dictionary. Words are the pieces between white
// space, with leading and trailing ASCII punctuation removed; words without letters are not
// checked. Safe to use from any thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.hpp"
#include "platform/spell_checker.hpp"

namespace corvane::platform::sim {

class SimSpellChecker final : public SpellChecker {
 public:
  void add_language(const std::string& language, const std::vector<std::string>& words);

  bool has_misspelling(std::string_view text, std::string_view language) override;

 private:
  Mutex mu_;
  std::map<std::string, std::set<std::string>, std::less<>> languages_ GUARDED_BY(mu_);
};

}  // namespace corvane::platform::sim
