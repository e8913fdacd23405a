// Word counts of stored transcripts for the dictation statistics: a transcript's words are the
// pieces left when it is split at runs of Unicode White_Space (unicode::count_white_space_words).
// The migration's backfill of the statistics counts with it, so it lives with the store and
// needs nothing above it. Safe to call from any thread that holds the statement's connection.
#pragma once

#include <cstdint>

#include "base/expected.hpp"
#include "error.hpp"

namespace corvane::store {

class Statement;

// Steps a prepared one-column query of transcripts (such as "SELECT transcript FROM dictations")
// to its end and answers the sum of their word counts. A step error, or a column that is not
// text, is LocalStoreError Sql.
expected<std::uint64_t, LocalStoreError> count_transcript_words(Statement& statement);

}  // namespace corvane::store
