// The dictation history that the history benchmarks read: deterministic dictation-like text,
// dictations made from it, and an import of many rows in one transaction the way a history
// brought in from elsewhere arrives (rows and index entries, no pruning).
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/uuid.hpp"
#include "history/store.hpp"
#include "store/database.hpp"

namespace corvane::bench_history {

namespace fs = std::filesystem;
using corvane::history::NewDictation;
using corvane::store::Connection;
using corvane::store::Repository;

// The order matters: `sentence` picks by position, so words near the front appear far more often.
// "can" is listed twice and so gets the share of two ranks.
inline constexpr const char* kCommonWords[] = {
    "the",      "to",     "and",          "a",       "of",        "I",        "you",     "it",
    "in",       "that",   "is",           "for",     "we",        "on",       "this",    "with",
    "be",       "can",    "have",         "will",    "so",        "just",     "please",  "can",
    "know",     "think",  "need",         "meeting", "tomorrow",  "today",    "email",   "send",
    "project",  "update", "team",         "thanks",  "call",      "next",     "week",    "review",
    "document", "draft",  "schedule",     "morning", "afternoon", "client",   "budget",  "report",
    "deadline", "Friday", "Monday",       "notes",   "idea",      "question", "answer",  "quickly",
    "follow",   "up",     "about",        "after",   "before",    "could",    "would",   "should",
    "make",     "sure",   "let",          "me",      "us",        "our",      "their",   "them",
    "also",     "really", "good",         "great",   "time",      "work",     "from",    "home",
    "office",   "lunch",  "dinner",       "travel",  "flight",    "hotel",    "invoice", "payment",
    "contract", "design", "feature",      "release", "version",   "bug",      "fix",     "test",
    "deploy",   "server", "customer",     "support", "ticket",    "priority", "sprint",  "agenda",
    "minutes",  "slides", "presentation", "summary",
};

// A deterministic generator of dictation-like text: common words by a Zipf-like rank
// distribution, names and rarer words drawn from a long tail of made-up words.
class TextGenerator {
 public:
  // Builds the rare words from the same generator that later drives `sentence`, so the seed fixes
  // both. Standard distributions may give other values in another standard library, so the text
  // repeats only with the same one.
  explicit TextGenerator(std::uint64_t seed) : rng_(seed) {
    static constexpr const char* kSyllables[] = {"ka",   "lo", "mi",  "ren", "tos", "vel", "dra",
                                                 "quin", "sa", "ber", "ul",  "nor", "pe",  "zi"};
    // The range has to match the 14 syllables above, as the result indexes the table directly.
    std::uniform_int_distribution<int> pick(0, 13);
    std::uniform_int_distribution<int> count(2, 4);
    for (int i = 0; i < 5000; ++i) {
      std::string w;
      for (int s = count(rng_); s > 0; --s) w += kSyllables[pick(rng_)];
      rare_.push_back(w);
    }
  }

  // Each call moves the generator on, so the text of a dictation depends on how many sentences
  // were made before it. A sentence has 6 to 60 words, about 85% of them from the common table.
  std::string sentence() {
    std::uniform_int_distribution<int> length(6, 60);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int common = static_cast<int>(std::size(kCommonWords));
    std::string out;
    for (int n = length(rng_); n > 0; --n) {
      if (!out.empty()) out += ' ';
      if (unit(rng_) < 0.85) {
        // Rank r with probability about 1/r.
        int rank = static_cast<int>(std::pow(common, unit(rng_))) - 1;
        // With 108 common words, a draw of 0.5 gives 108^0.5, about 10.4, which is cut to 10 and
        // becomes rank 9, "that". Draws below about 0.148 give rank 0, "the".
        out += kCommonWords[std::clamp(rank, 0, common - 1)];
      } else {
        out += rare_[std::uniform_int_distribution<std::size_t>(0, rare_.size() - 1)(rng_)];
      }
      if (unit(rng_) < 0.08) out += unit(rng_) < 0.5 ? "," : ".";
    }
    return out;
  }

  // Draws nothing from the generator, so picking query words doesn't change the text that follows.
  // The index wraps around, and the reference is valid as long as the generator lives.
  const std::string& rare_word(std::size_t i) const { return rare_[i % rare_.size()]; }

 private:
  std::mt19937_64 rng_;
  std::vector<std::string> rare_;
};

// Marked as not returning, which is why callers can use a result right after checking it.
// `std::exit` doesn't destroy the callers' local objects.
[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

inline std::string utc_time(std::int64_t seconds) {
  std::time_t t = 1767225600 + seconds;  // 2026-01-01
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  // An offset of 90 gives "2026-01-01T00:01:30.000Z". The fixed width makes text order equal to
  // time order.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return buf;
}

inline NewDictation new_dictation(TextGenerator& text, std::int64_t seconds) {
  NewDictation d;
  // The id doesn't come from the seeded generator, so ids differ between runs while the text
  // repeats.
  d.id = corvane::uuid::new_v7();
  d.created_at_utc = utc_time(seconds);
  d.transcript = text.sentence();
  d.detected_language = "en";
  // Needs the transcript set first: 100 bytes of text give 4000 + 4000 = 8000 ms.
  d.duration_ms = 4000 + d.transcript.size() * 40;
  d.source_app = corvane::editor_insertion::SourceApplication{"Mail", "org.example.mail"};
  d.model_id = "vezarazud/rerivide-derir";
  d.model_revision = "bench";
  return d;
}

inline Repository open_at(const fs::path& dir) {
  auto repo = corvane::store::open_application_database(dir);
  if (!repo) die("open database: " + repo.error());
  return std::move(*repo);
}

// Inserts rows the way an import would: one transaction, rows and index entries, no pruning.
inline void import_rows(const Repository& repo, TextGenerator& text, int rows) {
  auto done = repo.with_connection([&](Connection& c) {
    return c.transaction([&](Connection& tx) -> corvane::store::StoreResult<void> {
      for (int i = 0; i < rows; ++i) {
        NewDictation d = new_dictation(text, i * 60);
        // The language, application name and bundle id are written out here and must be kept in
        // step with `new_dictation`, whose values for them aren't bound.
        auto r = tx.execute_statement(
            "INSERT INTO dictations (id, created_at_utc, transcript, detected_language, "
            "duration_ms, source_app_name, source_app_bundle_id, model_id, model_revision, "
            "insertion_status) VALUES (?1, ?2, ?3, 'en', ?4, 'Mail', 'org.example.mail', ?5, ?6, "
            "'inserted')",
            {corvane::store::sql_text(d.id), corvane::store::sql_text(d.created_at_utc),
             corvane::store::sql_text(d.transcript),
             corvane::store::sql_int(static_cast<std::int64_t>(d.duration_ms)),
             corvane::store::sql_text(d.model_id), corvane::store::sql_text(d.model_revision)});
        if (!r) return corvane::unexpected(r.error());
        // The index entry takes the rowid of the dictation just inserted, which links the two. It
        // has to be read before another insert on this connection changes it.
        r = tx.execute_statement("INSERT INTO dictations_fts (rowid, transcript) VALUES (?1, ?2)",
                                 {corvane::store::sql_int(tx.last_insert_rowid()),
                                  corvane::store::sql_text(d.transcript)});
        if (!r) return corvane::unexpected(r.error());
      }
      return {};
    });
  });
  if (!done) die("import: " + done.error().debug());
}

// Averages the two middle values when the count is even, so 200 samples give the mean of the 100th
// and 101st. The vector must hold at least one value.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times a single call, so callers collect the samples themselves and prepare their input outside f
// to keep it out of the figure.
template <class F>
double time_ms(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace corvane::bench_history
