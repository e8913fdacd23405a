/*
 * Stores a learned term in stages: check the phrase, build the entry, stamp it with the time, then
 * write it on a repository connection. A failure before the write ends the call with nothing
 * stored.
 */
#include "correction_learning/dictionary_vocabulary.hpp"

#include <string>

#include "base/uuid.hpp"
#include "dictionary/phrase.hpp"
#include "dictionary/store.hpp"

namespace corvane::correction_learning {
namespace {

class DictionaryVocabulary final : public LearnedVocabulary {
 public:
  explicit DictionaryVocabulary(store::Repository repository)
      : repository_(std::move(repository)) {}

  void record_learned_term(std::string_view term, std::string_view locale) override {
    auto phrase = dictionary::validate_phrase(term);
    if (!phrase) return;
    // The normalized form and the time start empty and are filled in below. The phrase is moved
    // in, so normalization has to read it from the entry.
    dictionary::LearnedVocabulary learned{
        uuid::new_v7(), std::move(*phrase), {}, std::string(locale), {}};
    learned.normalized_preferred = dictionary::normalize_phrase(learned.preferred_text);
    auto now = store::sqlite_utc_now(repository_);
    if (!now) return;
    learned.now = std::move(*now);
    // The stored entry, or the failure, is not needed: learning never reports back.
    (void)repository_.with_connection(
        [&](store::Connection& c) { return dictionary::store_learned_vocabulary(c, learned); });
  }

 private:
  store::Repository repository_;
};

}  // namespace

std::shared_ptr<LearnedVocabulary> dictionary_vocabulary(store::Repository repository) {
  return std::make_shared<DictionaryVocabulary>(std::move(repository));
}

}  // namespace corvane::correction_learning
