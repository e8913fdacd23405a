// Timings of the dictation history store on realistic text.
//
// search: search_history with limit 100 over a mix of queries (the empty listing, common and
// rare words, short prefixes, two-word queries), each query timed on its own. save:
// persist_dictation of one new dictation. At 1,000 rows (the retention limit) every save also
// prunes the oldest row; a history of 100,000 rows (imported from elsewhere) is pruned to
// 1,000 by its first save, so each save_100k run starts from a fresh copy of that history.
//
// Prints one line per figure set and ends with
//   history: search_ms_1k=.. save_ms_1k=.. search_ms_100k=.. save_ms_100k=..
// (medians in milliseconds).
#include "history_fixture.hpp"

namespace {

using namespace corvane::bench_history;

std::vector<std::string> queries(const TextGenerator& text) {
  std::vector<std::string> q = {"",
                                "meeting",
                                "tomorrow",
                                "the",
                                "proj",
                                "send email",
                                "re",
                                "client budget",
                                "Friday",
                                "t",
                                "update team",
                                "deadl",
                                "invoice payment",
                                "s"};
  for (std::size_t i = 0; i < 6; ++i) q.push_back(text.rare_word(i * 97));
  return q;
}

double search_median(const Repository& repo, const std::vector<std::string>& qs, int rounds) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& q : qs) {
      std::size_t found = 0;
      times.push_back(time_ms([&] {
        auto r = corvane::history::search_history(repo, q, 100, 0);
        if (!r) die("search failed");
        found = r->size();
      }));
      (void)found;
    }
  }
  return median(times);
}

double save_once(const Repository& repo, TextGenerator& text, std::int64_t seconds) {
  NewDictation d = new_dictation(text, seconds);
  return time_ms([&] {
    if (!corvane::history::persist_dictation(repo, d)) die("save failed");
  });
}

}  // namespace

int main() {
  ::setenv("TZ", "UTC", 1);
  std::string pattern = (fs::temp_directory_path() / "corvane-history-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) die("mkdtemp");
  const fs::path root = pattern;
  TextGenerator text(20260101);
  const auto qs = queries(text);

  // 1,000 rows, saved the way the pipeline saves them.
  double search_1k = 0, save_1k = 0;
  {
    Repository repo = open_at(root / "h1k");
    for (int i = 0; i < 1000; ++i) save_once(repo, text, i * 60);
    search_1k = search_median(repo, qs, 15);
    std::vector<double> saves;
    for (int i = 0; i < 200; ++i) saves.push_back(save_once(repo, text, (1000 + i) * 60));
    save_1k = median(saves);
  }
  std::printf(
      "history 1k: rows=1000 queries=%zu search_median_ms=%.3f saves=200 save_median_ms=%.3f\n",
      qs.size(), search_1k, save_1k);

  // 100,000 imported rows.
  double search_100k = 0, save_100k = 0;
  const fs::path template_db = root / "h100k-template.sqlite3";
  {
    Repository repo = open_at(root / "h100k");
    import_rows(repo, text, 100000);
    search_100k = search_median(repo, qs, 5);
    auto copied = repo.with_connection([&](Connection& c) {
      return c.execute_statement("VACUUM INTO ?1",
                                 {corvane::store::sql_text(template_db.string())});
    });
    if (!copied) die("VACUUM INTO: " + copied.error().debug());
  }
  std::vector<double> saves;
  for (int run = 0; run < 5; ++run) {
    fs::path dir = root / ("h100k-run" + std::to_string(run));
    fs::create_directories(dir);
    fs::copy_file(template_db, dir / "zarqo-velloth.sqlite3");
    Repository repo = open_at(dir);
    saves.push_back(save_once(repo, text, 200000 * 60));
  }
  save_100k = median(saves);
  std::printf(
      "history 100k: rows=100000 search_median_ms=%.3f save_runs=5 (each prunes 99001 rows) "
      "save_median_ms=%.3f\n",
      search_100k, save_100k);

  std::error_code ec;
  fs::remove_all(root, ec);
  std::printf("history: search_ms_1k=%.3f save_ms_1k=%.3f search_ms_100k=%.3f save_ms_100k=%.3f\n",
              search_1k, save_1k, search_100k, save_100k);
  return 0;
}
