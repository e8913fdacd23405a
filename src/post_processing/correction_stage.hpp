// The correction stage: turns the trimmed transcript of one dictation into the text that is
// inserted, once per dictation, on the dictation job's thread.
//
// In order: leading filler and a repeated last list item are removed (the cleaned text); the
// substitution rules are taken from a rule cache (read in one read transaction and compiled only
// when an edit may have changed them); the on-device correction is asked and its answer kept
// only when it keeps the cleaned text's numbers; the dictionary replacements and then the
// snippets are applied (the snippet pass runs on the dictionary pass's plain text, so a preferred
// text can itself be a trigger); the use of every applied rule is counted (not for a practice
// dictation); and the words the cleanup and the correction changed are counted. An edited rule
// applies from the next dictation. The repository lock is taken at most three times (rule check,
// rule load, usage counters) and never held during the on-device correction or the substitutions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "error.hpp"
#include "post_processing/on_device_correction.hpp"
#include "store/repository.hpp"
#include "substitution/rule_sources.hpp"

namespace corvane::post_processing {

struct CorrectionResult {
  // The final plain text to insert.
  std::string text;
  // Rich text of the same content; present only when a snippet expanded.
  std::optional<std::string> html;
  // Word edit distance between the transcript and the accepted text (before substitutions).
  std::uint64_t words_corrected = 0;
  // Dictionary replacements plus snippet expansions applied, repeats counted.
  std::uint64_t dictionary_fixes = 0;

  bool operator==(const CorrectionResult&) const = default;
};

// The language of a locale: the part before its first "-" or "_", ASCII letters lowercased
// ("pt_BR" -> "pt", "yue" -> "yue"); empty without a locale or when it starts with a separator.
std::string language_of_locale(std::optional<std::string_view> locale);

// The on-device correction request: {"locale": the locale as given or null, "text": the text}.
std::string correction_request_json(std::string_view text, std::optional<std::string_view> locale);

// The stage with the process's on-device correction. database_unavailable when the rules cannot
// be loaded; nothing else fails it (a failed usage update writes one line to standard error).
expected<CorrectionResult, ErrorCode> run_correction_stage(const store::Repository& repository,
                                                           std::string_view transcript,
                                                           std::optional<std::string_view> locale,
                                                           bool practice);

// The same with a given on-device correction.
expected<CorrectionResult, ErrorCode> run_correction_stage(const store::Repository& repository,
                                                           std::string_view transcript,
                                                           std::optional<std::string_view> locale,
                                                           bool practice,
                                                           const OnDeviceCorrection& correction);

// The two above with the rules kept in `rules` (and its repository) instead of compiled for this
// call alone; a dictation job passes the cache that lives as long as its repository.
expected<CorrectionResult, ErrorCode> run_correction_stage(substitution::RuleCache& rules,
                                                           std::string_view transcript,
                                                           std::optional<std::string_view> locale,
                                                           bool practice);
expected<CorrectionResult, ErrorCode> run_correction_stage(substitution::RuleCache& rules,
                                                           std::string_view transcript,
                                                           std::optional<std::string_view> locale,
                                                           bool practice,
                                                           const OnDeviceCorrection& correction);

// The usage counters: ?1 the rule's id, ?2 its applications in this dictation, ?3 the clock.
inline constexpr std::string_view kCountDictionaryUseSql =
    "UPDATE dictionary_entries SET applied_count = applied_count + ?2, "
    "last_applied_at_utc = ?3, updated_at_utc = ?3 WHERE id = ?1";
inline constexpr std::string_view kCountSnippetUseSql =
    "UPDATE snippets SET applied_count = applied_count + ?2, last_applied_at_utc = ?3, "
    "updated_at_utc = ?3 WHERE id = ?1";
inline constexpr std::array<std::string_view, 2> kCorrectionStageSqlTexts = {kCountDictionaryUseSql,
                                                                             kCountSnippetUseSql};

// The line written to standard error when the usage counters cannot be updated.
inline constexpr std::string_view kUsageUpdateFailedLine =
    "[velloth] custom-substitution usage update failed\n";

}  // namespace corvane::post_processing
