/*
 * Takes one transcript through cleanup, an on-device correction that may be refused, and two
 * substitution passes, and returns the text with its counts. Three of the four
 * `run_correction_stage` overloads only supply a default rule cache or correction; the one taking
 * both does the work. Each step reads the output of the one before, so their order decides the
 * result. The helpers fall back rather than fail: a refused correction yields the cleaned text,
 * and a failed counter update only writes a line. Rules that cannot be loaded are the only error
 * returned.
 */
#include "post_processing/correction_stage.hpp"

#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json_writer.hpp"
#include "correction_metrics/metrics.hpp"
#include "post_processing/cleanup.hpp"
#include "post_processing/numeric_facts.hpp"
#include "substitution/rule_sources.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::post_processing {

using store::Connection;
using store::StoreResult;

std::string language_of_locale(std::optional<std::string_view> locale) {
  if (!locale) return {};
  // Without a separator `find_first_of` gives npos, and `substr` then takes the whole locale, so
  // "yue" stays whole.
  std::string language(locale->substr(0, locale->find_first_of("-_")));
  for (char& c : language) {
    // Only A to Z change, so the result does not depend on the process's C locale and the bytes of
    // non-ASCII letters pass untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return language;
}

std::string correction_request_json(std::string_view text, std::optional<std::string_view> locale) {
  json::Writer w;
  w.begin_object();
  w.key("locale");
  if (locale) {
    w.string(*locale);
  } else {
    w.null();
  }
  w.field("text", text);
  w.end_object();
  return w.take();
}

namespace {

// The text the stage goes on with: the model's correction when it is usable and keeps the
// numbers, else the cleaned text.
std::string accept_correction(const std::string& cleaned, std::optional<std::string_view> locale,
                              std::string_view language, const OnDeviceCorrection& correction) {
  // Blank text is returned before a request is built, so the correction is never asked about
  // nothing.
  if (unicode::trim(cleaned).empty()) return cleaned;
  const std::string request = correction_request_json(cleaned, locale);
  char* out = nullptr;
  const std::int32_t status = correction.correct(request.c_str(), &out);
  // An OK status with a null `out` counts as a failure too. A buffer handed over with a failing
  // status still has to be released here.
  if (status != kCorrectionOk || out == nullptr) {
    if (out != nullptr) correction.release(out);
    return cleaned;
  }
  // The answer is copied into an owned string before the buffer is released; `corrected` is a view
  // into that copy, hence the new string at the end.
  const std::string answer = unicode::to_valid_utf8(out);
  correction.release(out);
  const std::string_view corrected = unicode::trim(answer);
  if (corrected.empty() || corrected == cleaned) return cleaned;
  // Facts are compared by key, not spelling. With "en", "pay five" and "Pay 5." both give "n:5"
  // and the answer is kept; "Pay 6." gives "n:6" and the cleaned text is returned.
  if (!numeric_facts::correction_preserves_facts(cleaned, corrected, language)) return cleaned;
  return std::string(corrected);
}

// Each applied id once, with its number of applications, in order of first application.
std::vector<std::pair<std::string_view, std::int64_t>> count_uses(
    const std::vector<std::string>& ids) {
  // The views in the result point into `ids`, which must outlive it unchanged. `position` holds
  // indexes because `uses` may reallocate as it grows. For a, b, a: "a" gets index 0, "b" index 1,
  // and the second "a" finds 0, giving a:2, b:1.
  std::vector<std::pair<std::string_view, std::int64_t>> uses;
  std::unordered_map<std::string_view, std::size_t> position;
  for (const auto& id : ids) {
    auto [at, fresh] = position.try_emplace(id, uses.size());
    if (fresh) {
      uses.emplace_back(id, 1);
    } else {
      ++uses[at->second].second;
    }
  }
  return uses;
}

StoreResult<void> count_table_uses(Connection& c, std::string_view sql,
                                   const std::vector<std::string>& ids, std::string_view now) {
  // With no ids the statement is not even prepared.
  if (ids.empty()) return {};
  auto statement = c.prepare_statement(sql);
  if (!statement) return unexpected(statement.error());
  for (const auto& [id, n] : count_uses(ids)) {
    // One prepared statement serves all ids; SQLite refuses new bindings on a statement that has
    // been stepped until it is reset.
    statement->reset();
    if (auto b =
            statement->bind_all({store::sql_text(id), store::sql_int(n), store::sql_text(now)});
        !b) {
      return b;
    }
    auto done = statement->step();
    if (!done) return unexpected(done.error());
  }
  return {};
}

void update_usage_counters(const store::Repository& repository,
                           const std::vector<std::string>& dictionary_ids,
                           const std::vector<std::string>& snippet_ids) {
  // The clock is read once, so both tables get the same time. It is read even when both lists are
  // empty, and its failure alone is enough to write the line below.
  auto now = store::sqlite_utc_now(repository);
  bool ok = now.has_value();
  if (ok && (!dictionary_ids.empty() || !snippet_ids.empty())) {
    auto updated = repository.with_connection([&](Connection& c) {
      return c.transaction([&](Connection& tx) -> StoreResult<void> {
        // An error here leaves the transaction callback before the snippet counters are touched.
        if (auto d = count_table_uses(tx, kCountDictionaryUseSql, dictionary_ids, *now); !d) {
          return d;
        }
        return count_table_uses(tx, kCountSnippetUseSql, snippet_ids, *now);
      });
    });
    ok = updated.has_value();
  }
  if (!ok) {
    // The failure ends here: nothing is returned, so the caller still delivers its text.
    std::fwrite(kUsageUpdateFailedLine.data(), 1, kUsageUpdateFailedLine.size(), stderr);
  }
}

}  // namespace

expected<CorrectionResult, ErrorCode> run_correction_stage(const store::Repository& repository,
                                                           std::string_view transcript,
                                                           std::optional<std::string_view> locale,
                                                           bool practice) {
  return run_correction_stage(repository, transcript, locale, practice,
                              default_on_device_correction());
}

expected<CorrectionResult, ErrorCode> run_correction_stage(const store::Repository& repository,
                                                           std::string_view transcript,
                                                           std::optional<std::string_view> locale,
                                                           bool practice,
                                                           const OnDeviceCorrection& correction) {
  // This cache lives for one call, so nothing compiled here is reused by the next one.
  substitution::RuleCache rules(repository);
  return run_correction_stage(rules, transcript, locale, practice, correction);
}

expected<CorrectionResult, ErrorCode> run_correction_stage(substitution::RuleCache& rules,
                                                           std::string_view transcript,
                                                           std::optional<std::string_view> locale,
                                                           bool practice) {
  return run_correction_stage(rules, transcript, locale, practice, default_on_device_correction());
}

expected<CorrectionResult, ErrorCode> run_correction_stage(substitution::RuleCache& rules,
                                                           std::string_view transcript,
                                                           std::optional<std::string_view> locale,
                                                           bool practice,
                                                           const OnDeviceCorrection& correction) {
  const store::Repository& repository = rules.repository();
  const std::string language = language_of_locale(locale);
  // Filler goes first, so the list check sees the text without it. With "en", "Um, eggs, milk, and
  // eggs." becomes "Eggs, milk, and eggs." and then "Eggs and milk.". Without a locale the
  // language is empty and no filler is removed.
  const std::string cleaned =
      cleanup::collapse_repeated_list_item(cleanup::strip_leading_filler(transcript, language));

  // Loading the rules before asking for the correction means a database failure returns without
  // running it. `sets` is reached through `compiled`, which must stay in scope until both passes
  // are done.
  auto compiled = rules.current();
  if (!compiled) return unexpected(ErrorCode::database_unavailable);
  const substitution::RuleSets& sets = **compiled;

  const std::string accepted = accept_correction(cleaned, locale, language, correction);

  const substitution::SubstitutionOutput dictionary_pass = substitution::join_segments(
      substitution::compiled::apply_substitutions(sets.dictionary, accepted));
  substitution::SubstitutionOutput snippet_pass = substitution::join_segments(
      substitution::compiled::apply_substitutions(sets.snippets, dictionary_pass.text));

  if (!practice) {
    update_usage_counters(repository, dictionary_pass.applied_rule_ids,
                          snippet_pass.applied_rule_ids);
  }

  CorrectionResult result;
  // The raw transcript is compared, not `cleaned`, so words removed by the cleanup count as well.
  result.words_corrected = correction_metrics::word_edit_distance(
      correction_metrics::metric_words(transcript), correction_metrics::metric_words(accepted));
  // The id lists hold one entry per application: a, b, a from the dictionary and one snippet make
  // 4, although only three distinct rules applied.
  result.dictionary_fixes =
      dictionary_pass.applied_rule_ids.size() + snippet_pass.applied_rule_ids.size();
  result.text = std::move(snippet_pass.text);
  result.html = std::move(snippet_pass.html);
  return result;
}

}  // namespace corvane::post_processing
