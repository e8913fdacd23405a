// What the history and insights views cost the core at each load, over an imported history of
// 100,000 dictations with 1,000 consecutive days of activity ending today (the streak reads all
// of them).
//
// history view: get_history_stats and the first page, search_history("", 24, 0).
// insights view: get_history_stats and the newest 1,000 rows as ten pages of 100.
// Each load includes writing the replies as the command boundary's JSON.
//
// Prints one line per view and ends with
//   insights: history_view_ms=.. insights_view_ms=.. rows=100000
// (medians in milliseconds).
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "history_fixture.hpp"

namespace {

using namespace corvane::bench_history;

constexpr int kRows = 100000;
constexpr int kActiveDays = 1000;
constexpr int kRounds = 30;

// The totals and activity days that saving these rows one by one would have left.
void record_totals(const Repository& repo) {
  auto done = repo.with_connection([](Connection& c) {
    return c.transaction([](Connection& tx) -> corvane::store::StoreResult<void> {
      auto r = tx.execute_statement(
          "UPDATE dictation_stats SET total_dictations = (SELECT count(*) FROM dictations), "
          "total_words = 40 * (SELECT count(*) FROM dictations), "
          "total_duration_ms = (SELECT sum(duration_ms) FROM dictations), words_corrected = 4100, "
          "dictionary_fixes = 570 WHERE id = 1",
          {});
      if (!r) return corvane::unexpected(r.error());
      for (int day = 0; day < kActiveDays; ++day) {
        r = tx.execute_statement(
            "INSERT OR IGNORE INTO dictation_activity_days (activity_date) "
            "VALUES (date('now', 'localtime', ?1))",
            {corvane::store::sql_text("-" + std::to_string(day) + " days")});
        if (!r) return corvane::unexpected(r.error());
      }
      return {};
    });
  });
  if (!done) die("totals: " + done.error().debug());
}

std::size_t stats_reply(const Repository& repo) {
  auto stats = corvane::history::get_history_stats(repo);
  if (!stats) die("get_history_stats failed");
  return corvane::json::to_text(*stats).size();
}

std::size_t page_reply(const Repository& repo, std::uint32_t limit, std::uint32_t offset) {
  auto rows = corvane::history::search_history(repo, "", limit, offset);
  if (!rows) die("search_history failed");
  return corvane::json::to_text(*rows).size();
}

}  // namespace

int main() {
  ::setenv("TZ", "UTC", 1);
  std::string pattern = (fs::temp_directory_path() / "corvane-insights-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) die("mkdtemp");
  const fs::path root = pattern;
  TextGenerator text(20260101);

  Repository repo = open_at(root);
  import_rows(repo, text, kRows);
  record_totals(repo);

  std::size_t bytes = 0;
  std::vector<double> history_view, insights_view;
  for (int round = 0; round < kRounds; ++round) {
    history_view.push_back(time_ms([&] { bytes += stats_reply(repo) + page_reply(repo, 24, 0); }));
    insights_view.push_back(time_ms([&] {
      bytes += stats_reply(repo);
      for (std::uint32_t offset = 0; offset < 1000; offset += 100)
        bytes += page_reply(repo, 100, offset);
    }));
  }
  const double history_ms = median(history_view);
  const double insights_ms = median(insights_view);
  std::printf("insights history view: rows=%d rounds=%d stats+page of 24 median_ms=%.3f\n", kRows,
              kRounds, history_ms);
  std::printf("insights insights view: rows=%d rounds=%d stats+10 pages of 100 median_ms=%.3f\n",
              kRows, kRounds, insights_ms);
  std::printf("insights replies: bytes_per_round=%zu\n", bytes / kRounds);

  std::error_code ec;
  fs::remove_all(root, ec);
  std::printf("insights: history_view_ms=%.3f insights_view_ms=%.3f rows=%d\n", history_ms,
              insights_ms, kRows);
  return 0;
}
