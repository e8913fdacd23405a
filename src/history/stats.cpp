// The statistics shown on the insights page.
#include <limits>

#include "history/sql_texts.hpp"
#include "history/store.hpp"

namespace corvane::history {

using store::Connection;
using store::Statement;
using store::StoreResult;

// One word in 7000 ms gives (60000 + 3500) / 7000 = 9, rounded from 8.57.
std::uint32_t average_words_per_minute(std::uint64_t total_words, std::uint64_t total_duration_ms) {
  if (total_duration_ms == 0) return 0;
  using u128 = unsigned __int128;
  // The product is widened first because 64 bits would overflow beyond about 3 * 10^14 words.
  // Adding half the divisor turns the truncating division into rounding.
  u128 quotient =
      (static_cast<u128>(total_words) * 60000u + total_duration_ms / 2) / total_duration_ms;
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  return quotient > kMax ? kMax : static_cast<std::uint32_t>(quotient);
}

namespace {

struct Totals {
  std::uint64_t total_words;
  std::uint64_t total_duration_ms;
  std::uint64_t words_corrected;
  std::uint64_t dictionary_fixes;
};

// The order of the pointers must follow the columns of kSelectTotals. All four have the same type,
// so a swap would compile and silently mix up the figures.
StoreResult<Totals> read_totals(Statement& row) {
  Totals t{};
  std::uint64_t* fields[] = {&t.total_words, &t.total_duration_ms, &t.words_corrected,
                             &t.dictionary_fixes};
  for (int i = 0; i < 4; ++i) {
    auto v = row.column_uint64(i);
    if (!v) return unexpected(v.error());
    *fields[i] = *v;
  }
  return t;
}

// Today's date is fetched once and then bound, so both branches of the streak query work from the
// same day.
StoreResult<HistoryStats> read_stats(Connection& c) {
  auto today = c.query_row(sql::kLocalToday, {}, [](Statement& s) { return s.column_text(0); });
  if (!today) return unexpected(today.error());
  auto totals = c.query_row(sql::kSelectTotals, {}, read_totals);
  if (!totals) return unexpected(totals.error());
  // With today 10 May and activity on 9, 8 and 6 May, the query starts at 9, adds 8 and stops at
  // the gap, giving 2. Without activity today or yesterday, count(*) still yields a row, holding
  // 0.
  auto streak = c.query_row(sql::kCurrentStreak, {store::sql_text(*today)},
                            [](Statement& s) { return s.column_uint64(0); });
  if (!streak) return unexpected(streak.error());
  // Checked before the cast below, which would otherwise drop the high bits.
  if (*streak > std::numeric_limits<std::uint32_t>::max()) {
    return unexpected(LocalStoreError::sql(SQLITE_MISMATCH, "streak does not fit 32 bits"));
  }
  HistoryStats stats;
  stats.total_words = totals->total_words;
  stats.average_wpm = average_words_per_minute(totals->total_words, totals->total_duration_ms);
  stats.current_streak_days = static_cast<std::uint32_t>(*streak);
  stats.words_corrected = totals->words_corrected;
  stats.dictionary_fixes = totals->dictionary_fixes;
  return stats;
}

}  // namespace

expected<HistoryStats, ErrorCode> get_history_stats(const store::Repository& repository) {
  auto stats = repository.with_connection(read_stats);
  if (!stats) return unexpected(ErrorCode::database_unavailable);
  return *stats;
}

}  // namespace corvane::history
