// The learned vocabulary kept in the personal dictionary: what the learning from edits records
// ends up as a vocabulary entry of source "learned" in the shared database.
#pragma once

#include <memory>

#include "correction_learning/learned_vocabulary.hpp"
#include "store/repository.hpp"

namespace corvane::correction_learning {

// Records through the dictionary store: the term is checked as a phrase (a refused one is
// dropped), normalized, given a new UUID version 7 and the database clock's time, and then, under
// the repository lock, an existing vocabulary entry of any locale is kept (a learned one gets
// the new time) or a learned entry of the dictation's locale is inserted. Every failure is
// silent. The returned object holds a reference to the repository.
std::shared_ptr<LearnedVocabulary> dictionary_vocabulary(store::Repository repository);

}  // namespace corvane::correction_learning
