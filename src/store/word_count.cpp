/*
 * Adds up word counts one row at a time from a statement the caller has prepared; no rows gives 0,
 * and a failure discards the partial sum.
 */
#include "store/word_count.hpp"

#include "store/repository.hpp"
#include "unicode/white_space.hpp"

namespace corvane::store {

expected<std::uint64_t, LocalStoreError> count_transcript_words(Statement& statement) {
  std::uint64_t total = 0;
  for (;;) {
    auto row = statement.step();
    if (!row) return unexpected(row.error());
    if (!*row) return total;
    auto text = statement.column_text(0);
    if (!text) return unexpected(text.error());
    total += unicode::count_white_space_words(*text);
  }
}

}  // namespace corvane::store
