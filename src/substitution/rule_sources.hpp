// Where the substitution rules of one dictation come from: the enabled replacement entries of
// the personal dictionary and the enabled snippets, read on a locked connection, one rule per
// key, compiled into the dictionary set and the snippet set.
//
// Nothing is cached: the correction stage reads and compiles the rules afresh for every
// dictation, so an edit takes effect with the next one. Neither source is filtered by locale.
// Both arrive sorted by key, newest updated_at_utc first, then by id, so keeping the first row
// of each key keeps the most recently updated one (the smallest id among rows of one instant).
// The loaders run on the caller's locked connection; everything else is pure.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/repository.hpp"
#include "substitution/compiled.hpp"

namespace corvane::substitution {

struct ReplacementRow {
  std::string id;
  std::string normalized_recognized;
  std::string preferred_text;
};

struct SnippetRow {
  std::string id;
  std::string normalized_trigger;
  std::string expansion_text;
  std::optional<std::string> expansion_document_json;
};

// Every column is read as text (the document may be null); another type ends the reading.
store::StoreResult<std::vector<ReplacementRow>> load_replacement_rows(
    store::Connection& connection);
store::StoreResult<std::vector<SnippetRow>> load_snippet_rows(store::Connection& connection);

// The first row of each normalized_recognized, order otherwise unchanged.
std::vector<ReplacementRow> dedupe_replacements(std::vector<ReplacementRow> rows);

// The first row of each normalized_trigger as an entry {id, trigger, expansion_text as stored,
// HTML rendering of the document}. A stored document that does not read is rendered from the
// row's plain text instead (with one "[snippets]" line on standard error), so one damaged
// snippet never stops the dictionary replacements or the other snippets.
std::vector<SubstitutionEntry> prepare_snippet_rules(std::vector<SnippetRow> rows);

struct RuleSets {
  compiled::CompiledSubstitutions dictionary;
  compiled::CompiledSubstitutions snippets;
};

// Each replacement row becomes {id, normalized_recognized, preferred_text, empty HTML}.
RuleSets compile_rule_sets(std::vector<ReplacementRow> replacement_rows,
                           std::vector<SubstitutionEntry> snippet_entries);

inline constexpr std::string_view kLoadReplacementRowsSql =
    "SELECT id, normalized_recognized, preferred_text FROM dictionary_entries "
    "WHERE kind = 'replacement' AND enabled = 1 AND normalized_recognized IS NOT NULL "
    "ORDER BY normalized_recognized ASC, updated_at_utc DESC, id ASC";
inline constexpr std::string_view kLoadSnippetRowsSql =
    "SELECT id, normalized_trigger, expansion_text, expansion_document_json FROM snippets "
    "WHERE enabled = 1 ORDER BY normalized_trigger ASC, updated_at_utc DESC, id ASC";
inline constexpr std::array<std::string_view, 2> kSubstitutionSqlTexts = {kLoadReplacementRowsSql,
                                                                          kLoadSnippetRowsSql};

}  // namespace corvane::substitution
