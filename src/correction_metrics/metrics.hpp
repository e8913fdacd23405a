// How many words a correction changed: the word-level edit distance between the transcript and
// the text the correction stage accepted.
//
// Words are the UAX 29 word segments that hold a letter or digit (white space and punctuation
// are not words), each lowercased as a whole (full Unicode lowercase, root locale); two words are
// equal when their lowercased texts are byte for byte equal. The distance is Levenshtein's over
// those lists: inserting, deleting or substituting one word costs 1. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::correction_metrics {

std::vector<std::string> metric_words(std::string_view text);

// Memory stays proportional to the distance; time is about the lists' length plus the square of
// the distance for alike lists, never more than the longer list times the distance (a common
// start and end cost next to nothing), so a light correction of a long dictation stays cheap.
std::uint64_t word_edit_distance(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b);

}  // namespace corvane::correction_metrics
