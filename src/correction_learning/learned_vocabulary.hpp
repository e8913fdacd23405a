// The personal dictionary as learning from edits needs it: one operation that records a term
// the user taught by correcting inserted text.
#pragma once

#include <string_view>

namespace corvane::correction_learning {

class LearnedVocabulary {
 public:
  LearnedVocabulary() = default;
  LearnedVocabulary(const LearnedVocabulary&) = delete;
  LearnedVocabulary& operator=(const LearnedVocabulary&) = delete;
  virtual ~LearnedVocabulary() = default;

  // Records `term` (UTF-8, already found worth learning) as a learned vocabulary entry of the
  // dictation's `locale`: a vocabulary entry with the same normalized phrase in any locale is
  // kept as it is (a learned one only has its update time renewed, a manual one is not touched);
  // otherwise a new learned entry is stored. A term that is no valid phrase, and every storage
  // failure, leaves the dictionary unchanged without a word. Called on the main thread.
  virtual void record_learned_term(std::string_view term, std::string_view locale) = 0;
};

}  // namespace corvane::correction_learning
