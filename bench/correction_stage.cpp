// Measures the correction stage of one dictation: a 2,000-word transcript with 1,000 dictionary
// replacements and 300 snippets in the database, the on-device correction answered at once by a
// scripted model with a light edit of the text (so the numeric guard and the word distance do
// their full work), and the usage counters updated, with the compiled rules kept between
// dictations as the dictation pipeline keeps them. Also times the stage's parts on their own, to
// show where the time goes. Usage: correction_stage_bench WORK_DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "correction_metrics/metrics.hpp"
#include "dictionary/store.hpp"
#include "platform/language_model.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_language_model.hpp"
#include "post_processing/cleanup.hpp"
#include "post_processing/correction_stage.hpp"
#include "post_processing/numeric_facts.hpp"
#include "snippets/store.hpp"
#include "store/database.hpp"
#include "substitution/rule_sources.hpp"

namespace {

using namespace corvane;
using WallClock = std::chrono::steady_clock;

// A lower bound rather than an exact length: the loop that builds the transcript stops once the
// count reaches it, and a spoken rule of several words can carry it slightly past.
constexpr int kTranscriptWords = 2000;
constexpr int kReplacements = 1000;
constexpr int kSnippets = 300;
constexpr int kRuns = 40;

const char* const kWords[] = {
    "the",      "meeting", "project", "budget", "report", "client", "send",     "call",
    "tomorrow", "please",  "review",  "draft",  "team",   "update", "invoice",  "schedule",
    "quarter",  "numbers", "office",  "travel", "design", "launch", "contract", "deadline",
    "morning",  "summary", "email",   "notes",  "agenda", "follow", "market",   "product",
    "and",      "to",      "of",      "for",    "with",   "on",     "at",       "we",
    "need",     "will",    "can",     "should", "about",  "from",   "this",     "that",
};
constexpr std::size_t kWordCount = std::size(kWords);

// Takes the raw generator output modulo the table size instead of a standard distribution, whose
// results may differ between standard libraries; the sequence of mt19937 itself is fixed by the
// standard.
std::string pick(std::mt19937& random) { return kWords[random() % kWordCount]; }

// Spoken phrases the speech engine mishears: one to three words starting with a common word, so
// first-word buckets hold many candidates of different lengths.
std::string phrase(std::mt19937& random, int index) {
  // Index 3 gives one common word, 4 gives two and 5 gives three. The suffix added below, such as
  // " x4", counts as one more word and keeps every phrase distinct even when the random words
  // repeat.
  const int words = 1 + index % 3;
  std::string out = pick(random);
  for (int i = 1; i < words; ++i) {
    out += ' ';
    out += pick(random);
  }
  out += " x";
  out += std::to_string(index);
  return out;
}

// Sorts its own copy, so the caller's order is kept. With an even count it returns the upper of
// the two middle values: for 40 samples that is index 20. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile90(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For 40 samples this is index 36, the 37th smallest. The index stays below the size for any
  // vector that isn't empty.
  return v[(v.size() * 9) / 10];
}

// Calls f `runs` times and returns the median of the single calls. The result of f is dropped, so
// callers store what they need through captures, and what remains afterwards is the output of the
// last call.
template <class F>
double time_ms(F&& f, int runs = 20) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = WallClock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(WallClock::now() - start).count());
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: correction_stage_bench WORK_DIR\n");
    return 2;
  }
  auto opened = store::open_application_database(std::filesystem::path(argv[1]) / "data");
  if (!opened) {
    std::fprintf(stderr, "correction-stage: %s\n", opened.error().c_str());
    return 1;
  }
  const store::Repository repo = std::move(*opened);
  // The phrases, the snippet triggers and the transcript all draw from this one generator in turn.
  // The fixed seed repeats them on each start, but changing the number of rules also changes the
  // transcript that follows.
  std::mt19937 random(42);

  std::vector<std::string> spoken;
  for (int i = 0; i < kReplacements; ++i) {
    std::string recognized = phrase(random, i);
    auto saved = dictionary::save_dictionary_entry(
        repo, dictionary::ReplacementInput{std::nullopt, recognized, "Fixed " + std::to_string(i)});
    if (!saved) {
      std::fprintf(stderr, "correction-stage: replacement %d not saved\n", i);
      return 1;
    }
    // Kept exactly as it was saved, so that the transcript can contain phrases the stored rules
    // match.
    spoken.push_back(std::move(recognized));
  }
  for (int i = 0; i < kSnippets; ++i) {
    using namespace snippets;
    // Every snippet has a paragraph and a two-item bullet list, with spans that differ in their
    // flags and one that carries a link, so the prepared rules hold more than plain text.
    SnippetDocument document{
        {Paragraph{{SnippetSpan{"Kind regards,", false, false, {}},
                    SnippetSpan{" team " + std::to_string(i), true, false, {}}}},
         BulletList{
             {SnippetListItem{{SnippetSpan{"call", false, true, {}}}},
              SnippetListItem{{SnippetSpan{"site", false, false, "https://example.test/x"}}}}}}};
    // All triggers begin with the same word, so a lookup by first word finds every snippet as a
    // candidate; the number at the end keeps each trigger unique.
    std::string trigger = "snippet " + pick(random) + " s" + std::to_string(i);
    auto saved = save_snippet(repo, SnippetInput{std::nullopt, trigger, "", document, true});
    if (!saved) {
      std::fprintf(stderr, "correction-stage: snippet %d not saved\n", i);
      return 1;
    }
    spoken.push_back(std::move(trigger));
  }

  // The transcript: ordinary words, numbers, punctuation, and every 20th word a spoken rule.
  std::string transcript = "Um, so";
  // Starts at 2 because "Um, so" already holds two words.
  int words = 2;
  while (words < kTranscriptWords) {
    std::string next;
    // Tests the count before the next piece is added. A rule picked at 20 adds two to four words,
    // and single words then lead up to 40, so no multiple of 20 below the limit is jumped over. At
    // 740, which 37 also divides, the rule wins over the number.
    if (words % 20 == 0) {
      next = spoken[random() % spoken.size()];
    } else if (words % 37 == 0) {
      next = std::to_string(random() % 1000);
    } else {
      next = pick(random);
    }
    // Spaces plus one gives the words of a phrase: "budget call x4" has two spaces and counts as
    // three. The punctuation tests below use this updated count.
    words += static_cast<int>(std::count(next.begin(), next.end(), ' ')) + 1;
    transcript += words % 13 == 0 ? ", " : " ";
    transcript += next;
    if (words % 29 == 0) transcript += ".";
  }
  transcript += ".";

  // The model's light edit of the transcript in its prompt: every 50th word replaced, numbers
  // kept.
  auto light_edit = [](const std::string& text) {
    std::string out;
    int index = 0;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find(' ', at);
      if (end == std::string::npos) end = text.size();
      std::string word = text.substr(at, end - at);
      // The increment comes first in the condition, so every token is counted, even one that isn't
      // replaced. Tokens 50, 100 and so on change only if they start with a lowercase letter,
      // which leaves plain numbers alone. Punctuation attached to a replaced word goes with it:
      // "budget," becomes "edited".
      if (++index % 50 == 0 && !word.empty() && word[0] >= 'a' && word[0] <= 'z') word = "edited";
      out += word;
      if (end < text.size()) out += ' ';
      // After the last word this lies one past the size, which ends the loop; no space was added
      // for it, so the spacing of the text is unchanged.
      at = end + 1;
    }
    return out;
  };
  auto model = std::make_shared<platform::SimLanguageModel>();
  // The reply captures `light_edit` by reference, so that lambda has to outlive every stage call
  // made below.
  model->set_reply(
      [&](const platform::LanguageModelRequest& request, std::stop_token)
          -> corvane::expected<platform::GeneratedContent, platform::LanguageModelError> {
        constexpr std::string_view kOpen = "<transcript>";
        constexpr std::string_view kClose = "\n</transcript>";
        const std::size_t from = request.prompt.find(kOpen) + kOpen.size();
        // Searches from the end, so the last closing marker bounds the text. The marker includes
        // the line break before the tag, which keeps that break out of the edited transcript.
        const std::size_t to = request.prompt.rfind(kClose);
        return platform::GeneratedContent{
            {"reasoning", "Minor wording."},
            {"text", light_edit(request.prompt.substr(from, to - from))}};
      });
  platform::Platform corrections;
  corrections.language_model = model;
  // Has to come before the first stage run, because the calls below pass no model to the stage.
  platform::install_platform(std::move(corrections));

  substitution::RuleCache rule_cache(repo);
  std::vector<double> stage_ms;
  post_processing::CorrectionResult last;
  // Makes 43 runs, of which the first three only warm up the rule cache and the rest of the stage;
  // the 40 that follow are recorded.
  for (int run = 0; run < kRuns + 3; ++run) {
    const auto start = WallClock::now();
    auto result = post_processing::run_correction_stage(rule_cache, transcript, "en-US", false);
    const double ms = std::chrono::duration<double, std::milli>(WallClock::now() - start).count();
    if (!result) {
      std::fprintf(stderr, "correction-stage: the stage failed\n");
      return 1;
    }
    if (run >= 3) stage_ms.push_back(ms);
    // The last result is kept to be checked against the separately timed parts further down.
    last = std::move(*result);
  }

  // The same dictation as a practice one: everything but the usage counters.
  std::vector<double> practice_ms;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = WallClock::now();
    auto result = post_processing::run_correction_stage(rule_cache, transcript, "en-US", true);
    practice_ms.push_back(
        std::chrono::duration<double, std::milli>(WallClock::now() - start).count());
    if (!result) return 1;
  }

  // The parts on their own.
  const std::string cleaned = post_processing::cleanup::collapse_repeated_list_item(
      post_processing::cleanup::strip_leading_filler(transcript, "en"));
  std::vector<substitution::ReplacementRow> replacement_rows;
  std::vector<substitution::SnippetRow> snippet_rows;
  auto load = [&] {
    // Both tables are read in one transaction, and the outer vectors are replaced only after both
    // reads succeed. Replacing instead of appending keeps the row counts the same over repeated
    // timing runs.
    auto loaded = repo.with_connection([&](store::Connection& c) {
      return c.transaction([&](store::Connection& tx) -> store::StoreResult<void> {
        auto r = substitution::load_replacement_rows(tx);
        if (!r) return corvane::unexpected(r.error());
        auto s = substitution::load_snippet_rows(tx);
        if (!s) return corvane::unexpected(s.error());
        replacement_rows = std::move(*r);
        snippet_rows = std::move(*s);
        return {};
      });
    });
    if (!loaded) std::abort();
  };
  // The order of the timings matters: this one fills the rows, from which the snippet entries are
  // prepared, then the rule sets compiled, and those sets are what the substitution timing
  // applies.
  const double load_ms = time_ms(load);
  const double check_ms = time_ms([&] {
    if (!rule_cache.current()) std::abort();
  });
  // The first dictation after an edit: the rules loaded and compiled again.
  const double uncached_ms = time_ms([&] {
    if (!post_processing::run_correction_stage(repo, transcript, "en-US", true)) std::abort();
  });
  std::vector<substitution::SubstitutionEntry> snippet_entries;
  const double prepare_ms =
      time_ms([&] { snippet_entries = substitution::prepare_snippet_rules(snippet_rows); });
  substitution::RuleSets sets;
  const double compile_ms = time_ms([&] {
    sets = substitution::compile_rule_sets(substitution::dedupe_replacements(replacement_rows),
                                           snippet_entries);
  });
  // Applies the scripted model's own edit to the cleaned text, so the parts below work on the same
  // kind of answer the stage received and their figures can be compared with it.
  const std::string corrected = light_edit(cleaned);
  bool kept = false;
  const double guard_ms = time_ms([&] {
    kept = post_processing::numeric_facts::correction_preserves_facts(cleaned, corrected, "en");
  });
  if (!kept) std::fprintf(stderr, "correction-stage: the scripted edit was not accepted\n");
  std::size_t applied = 0;
  const double apply_ms = time_ms([&] {
    // Dictionary rules run first and the snippet rules then see their joined output, so a snippet
    // trigger can also match text that a replacement produced.
    auto first = substitution::join_segments(
        substitution::compiled::apply_substitutions(sets.dictionary, corrected));
    auto second = substitution::join_segments(
        substitution::compiled::apply_substitutions(sets.snippets, first.text));
    applied = first.applied_rule_ids.size() + second.applied_rule_ids.size();
  });
  std::uint64_t distance = 0;
  const double metrics_ms = time_ms([&] {
    // Compares the raw transcript with the corrected text before any rule is applied, so the
    // distance includes the cleanup and the model's edit but no replacements or snippets.
    distance = correction_metrics::word_edit_distance(correction_metrics::metric_words(transcript),
                                                      correction_metrics::metric_words(corrected));
  });
  // Guards against timing parts that no longer do the stage's work. `dictionary_fixes` is compared
  // with the sum of both passes, so it has to count snippet applications as well as replacements.
  if (applied != last.dictionary_fixes || distance != last.words_corrected) {
    std::fprintf(stderr, "correction-stage: the parts disagree with the stage\n");
    return 1;
  }

  std::printf(
      "transcript %zu bytes, %d words; %d replacements, %d snippets; %llu rule applications, "
      "%llu words corrected\n",
      transcript.size(), words, kReplacements, kSnippets,
      static_cast<unsigned long long>(last.dictionary_fixes),
      static_cast<unsigned long long>(last.words_corrected));
  std::printf(
      "parts (median ms): rule_check=%.3f rule_load=%.3f snippet_prepare=%.3f compile=%.3f "
      "numeric_guard=%.3f substitutions=%.3f metrics=%.3f; practice dictation (no counters) "
      "%.3f, after an edit (rules compiled again) %.3f\n",
      check_ms, load_ms, prepare_ms, compile_ms, guard_ms, apply_ms, metrics_ms,
      median(practice_ms), uncached_ms);
  std::printf("correction-stage: ms_per_dictation=%.3f p90_ms=%.3f\n", median(stage_ms),
              percentile90(stage_ms));
  return 0;
}
