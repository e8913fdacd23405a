// Deciding whether the user's edit of freshly inserted text teaches a vocabulary term.
//
// The edit teaches a term when it is a spelling fix of at most three words: the words that
// differ between the inserted and the edited text (after the common words at both ends) are a
// replacement that shares no word with what it replaced, differs in more than punctuation or
// spacing (a change of case counts), and the new spelling is distinctive (an unusual shape, or
// one the spell checker of the dictation's language does not know). Only the edited spelling is
// learned, as vocabulary; the misheard one serves the checks only. Every refusal is silent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "correction_learning/learned_vocabulary.hpp"

namespace corvane::correction_learning {

inline constexpr std::size_t kMaxEditedWords = 3;
inline constexpr std::size_t kMaxTermCharacters = 60;

void learn_from_edits(LearnedVocabulary& vocabulary, std::string_view inserted,
                      std::string_view edited, std::string_view locale);

// True when `term` is worth learning in `locale` (the native term test).
bool term_is_distinctive(std::string_view term, std::string_view locale);

// The text without its leading and trailing characters that are no letter or digit; nothing when
// no letter or digit remains.
std::optional<std::string> trim_to_alphanumeric(std::string_view text);

// The letters and digits of the text, in order, case kept.
std::string alphanumeric_skeleton(std::string_view text);

}  // namespace corvane::correction_learning
