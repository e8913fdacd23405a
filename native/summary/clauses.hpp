// The units the meeting summary decides on: the transcript's sentences, with every stretch of
// speech that no ".", "!" or "?" ends cut further into clauses.
//
// A transcriber often leaves a 15-second chunk unpunctuated and in lower case: the whole line is
// then one sentence of up to 360 characters (the sentence rules cut it at its 360th character,
// even inside a word), and a highlight in it would quote all of it. Such a stretch — a line
// without final punctuation, or a sentence that the 360-character rule had to cut — is cut
// again, at the words that join spoken clauses:
//   - after a discourse word ("okay", "um", "anyway"; "bueno", "ähm", "euh", ...), whatever
//     follows it;
//   - after a conjunction ("and", "so", "but then"; "y", "und", "donc", ...) that a subject
//     follows ("and i", "so we", "und wir", "et on"),
// once the clause before holds at least three words; a run of joining words stays at the end of
// the clause before it, and a clause still longer than 360 characters is cut at its last space
// before the 360th. Sentences that end with punctuation stay as they are. The words are data,
// per language (English, Spanish, German, French).
//
// Every unit keeps its characters: joined, the units give the transcript back exactly. A unit's
// body (SentenceList::body) leaves out the joining words it ends with, so that a passage which
// ends with it does not end on "and" or "um".
#pragma once

#include <string_view>
#include <vector>

#include "summary/transcript_sentences.hpp"

namespace corvane::summary {

SentenceList split_clauses(std::string_view transcript);
// The same over the transcript's sentence_pieces, when the caller has them already.
SentenceList split_clauses(std::string_view transcript,
                           const std::vector<std::string_view>& pieces);

}  // namespace corvane::summary
