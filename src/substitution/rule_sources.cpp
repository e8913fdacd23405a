#include "substitution/rule_sources.hpp"

#include <unordered_set>

#include "snippets/document.hpp"

namespace corvane::substitution {

using store::Connection;
using store::Statement;
using store::StoreResult;

StoreResult<std::vector<ReplacementRow>> load_replacement_rows(Connection& connection) {
  std::vector<ReplacementRow> rows;
  auto read =
      connection.query_each(kLoadReplacementRowsSql, {}, [&](Statement& row) -> StoreResult<void> {
        ReplacementRow r;
        for (auto [column, slot] : {std::pair<int, std::string*>{0, &r.id},
                                    std::pair<int, std::string*>{1, &r.normalized_recognized},
                                    std::pair<int, std::string*>{2, &r.preferred_text}}) {
          auto text = row.column_text(column);
          if (!text) return unexpected(text.error());
          *slot = std::move(*text);
        }
        rows.push_back(std::move(r));
        return {};
      });
  if (!read) return unexpected(read.error());
  return rows;
}

StoreResult<std::vector<SnippetRow>> load_snippet_rows(Connection& connection) {
  std::vector<SnippetRow> rows;
  auto read =
      connection.query_each(kLoadSnippetRowsSql, {}, [&](Statement& row) -> StoreResult<void> {
        SnippetRow r;
        for (auto [column, slot] : {std::pair<int, std::string*>{0, &r.id},
                                    std::pair<int, std::string*>{1, &r.normalized_trigger},
                                    std::pair<int, std::string*>{2, &r.expansion_text}}) {
          auto text = row.column_text(column);
          if (!text) return unexpected(text.error());
          *slot = std::move(*text);
        }
        auto document = row.column_optional_text(3);
        if (!document) return unexpected(document.error());
        r.expansion_document_json = std::move(*document);
        rows.push_back(std::move(r));
        return {};
      });
  if (!read) return unexpected(read.error());
  return rows;
}

namespace {

// Keeps the first element of each key, in order.
template <class Row, class Key>
std::vector<Row> keep_first_of_each_key(std::vector<Row> rows, Key key) {
  std::vector<Row> kept;
  kept.reserve(rows.size());
  std::unordered_set<std::string> seen;
  for (auto& row : rows) {
    if (seen.insert(key(row)).second) kept.push_back(std::move(row));
  }
  return kept;
}

}  // namespace

std::vector<ReplacementRow> dedupe_replacements(std::vector<ReplacementRow> rows) {
  return keep_first_of_each_key(std::move(rows),
                                [](const ReplacementRow& r) { return r.normalized_recognized; });
}

std::vector<SubstitutionEntry> prepare_snippet_rules(std::vector<SnippetRow> rows) {
  std::vector<SnippetRow> kept = keep_first_of_each_key(
      std::move(rows), [](const SnippetRow& r) { return r.normalized_trigger; });
  std::vector<SubstitutionEntry> entries;
  entries.reserve(kept.size());
  for (auto& row : kept) {
    const snippets::SnippetDocument document =
        snippets::document_from_storage_or_text(row.expansion_text, row.expansion_document_json);
    entries.push_back(SubstitutionEntry{std::move(row.id), std::move(row.normalized_trigger),
                                        std::move(row.expansion_text),
                                        snippets::render_snippet_html(document).html});
  }
  return entries;
}

RuleSets compile_rule_sets(std::vector<ReplacementRow> replacement_rows,
                           std::vector<SubstitutionEntry> snippet_entries) {
  std::vector<SubstitutionEntry> dictionary_entries;
  dictionary_entries.reserve(replacement_rows.size());
  for (auto& row : replacement_rows) {
    dictionary_entries.push_back(SubstitutionEntry{std::move(row.id),
                                                   std::move(row.normalized_recognized),
                                                   std::move(row.preferred_text), std::string()});
  }
  return RuleSets{compiled::compile_substitutions(std::move(dictionary_entries)),
                  compiled::compile_substitutions(std::move(snippet_entries))};
}

}  // namespace corvane::substitution
