/*
 * Reads dictionary and snippet rows, reduces them to one per key and compiles each kind into its
 * own set. RuleCache::current drives this path under its mutex: it compares the stored version
 * with the one the connection reports and, on a difference, runs setup, version read and both
 * loads in one transaction. Deduping, rendering and compiling follow once the transaction has
 * returned. Callers share ownership of a const set, so one still using an older set keeps it alive
 * across a reload.
 */
#include "substitution/rule_sources.hpp"

#include <unordered_set>
#include <utility>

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
        // Column numbers follow the SELECT list of kLoadReplacementRowsSql; the two must change
        // together.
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
        // Column 3 is the nullable one in kLoadSnippetRowsSql, so it goes through the optional
        // reader instead of the loop above.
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
    // The key functions return copies, so the set owns its strings and moving the row afterwards
    // cannot disturb them.
    if (seen.insert(key(row)).second) kept.push_back(std::move(row));
  }
  return kept;
}

}  // namespace

// Keys are compared byte for byte here. "Teh" and "teh" would both be kept, then share one word
// key after compilation, where the smaller id is tried first.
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
    // Reads expansion_text and the stored document, so it must run before the row's strings are
    // moved into the entry below.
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

RuleCache::RuleCache(store::Repository repository) : repository_(std::move(repository)) {}

namespace {

// Carries both loads out of the transaction as one result.
struct RuleRows {
  std::vector<ReplacementRow> replacements;
  std::vector<SnippetRow> snippets;
};

}  // namespace

StoreResult<std::shared_ptr<const RuleSets>> RuleCache::current() {
  // Held through loading and compiling as well, so threads that arrive during a reload wait and
  // then find the fresh rules instead of compiling their own.
  MutexLock lock(mutex_);
  const auto read_version = [](Connection& c) {
    return c.query_row(kReadRuleVersionSql, {}, [](Statement& s) -> StoreResult<Version> {
      auto edits = s.column_int64(0);
      if (!edits) return unexpected(edits.error());
      auto data_version = s.column_int64(1);
      if (!data_version) return unexpected(data_version.error());
      return Version{*edits, *data_version};
    });
  };
  // rules_ is set only after a load that ran the setup statements, so the edit count table has
  // been created by the time its version is read here.
  if (rules_) {
    auto now = repository_.with_connection(read_version);
    // Only equality counts: with 4 edits and data_version 9 stored, both 5 and 9 and 4 and 10 lead
    // to a reload.
    if (now && *now == version_) return rules_;
    // Dropped before the error check, so that neither a failed version read nor a failed reload
    // below leaves outdated rules for the next call.
    rules_.reset();
    if (!now) return unexpected(now.error());
  }
  Version version;
  auto rows = repository_.with_connection([&](Connection& c) {
    return c.transaction([&](Connection& tx) -> StoreResult<RuleRows> {
      // Runs on every load; IF NOT EXISTS and OR IGNORE make a repeat harmless and keep the
      // current edit count. It must precede the version read, which needs the table and its row,
      // and the loads, so that later edits are counted.
      for (const std::string_view sql : kRuleCacheSetupSqlTexts) {
        if (auto done = tx.execute_plain(sql); !done) return unexpected(done.error());
      }
      // The version before the rows: a commit that lands in between makes the next call load
      // again instead of keeping rows older than their version.
      auto now = read_version(tx);
      if (!now) return unexpected(now.error());
      version = *now;
      auto replacements = load_replacement_rows(tx);
      if (!replacements) return unexpected(replacements.error());
      auto snippets = load_snippet_rows(tx);
      if (!snippets) return unexpected(snippets.error());
      return RuleRows{std::move(*replacements), std::move(*snippets)};
    });
  });
  if (!rows) return unexpected(rows.error());
  rules_ = std::make_shared<const RuleSets>(
      compile_rule_sets(dedupe_replacements(std::move(rows->replacements)),
                        prepare_snippet_rules(std::move(rows->snippets))));
  // Stored only together with the rules it describes; an early return above leaves rules_ empty,
  // and the old version is then not consulted.
  version_ = version;
  return rules_;
}

}  // namespace corvane::substitution
