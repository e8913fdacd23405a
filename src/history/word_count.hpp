// Word counts of transcripts: the number of pieces left when a text is split at runs of Unicode
// White_Space characters (the fixed Unicode list, not the C library's isspace). Bytes that are not
// valid UTF-8 count as word characters. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/expected.hpp"
#include "error.hpp"

namespace corvane::store {
class Statement;
}

namespace corvane::history {

// The number of words of one text.
std::uint64_t count_words(std::string_view text);

// Steps a prepared one-column query of transcripts (such as "SELECT transcript FROM dictations")
// to its end and answers the sum of their word counts. A step error, or a column that is not
// text, is LocalStoreError Sql.
expected<std::uint64_t, LocalStoreError> count_transcript_words(store::Statement& statement);

}  // namespace corvane::history
