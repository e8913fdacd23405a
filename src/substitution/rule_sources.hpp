// Where the substitution rules of one dictation come from: the enabled replacement entries of
// the personal dictionary and the enabled snippets, read on a locked connection, one rule per
// key, compiled into the dictionary set and the snippet set.
//
// `RuleCache` keeps the compiled rules between dictations and compiles afresh only after an edit
// that can have changed them, so an edit takes effect with the next dictation. Neither source is
// filtered by locale.
// Both arrive sorted by key, newest updated_at_utc first, then by id, so keeping the first row
// of each key keeps the most recently updated one (the smallest id among rows of one instant).
// The loaders run on the caller's locked connection; everything else is pure.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.hpp"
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

// The compiled rules of one repository, kept between dictations until an edit can have changed
// them. An edit on the repository's own connection is counted by temporary triggers in the
// writer's own transaction (a rolled-back edit counts nothing); a commit by any other connection
// moves SQLite's data_version. Either makes the next call load and compile afresh. Writes that
// only count a rule's use (applied_count up, updated_at_utc forward, nothing else changed) leave
// the rules in place: the row they touch is the one kept for its key and stays so. Safe to call
// from several threads; calls are serialised.
class RuleCache {
 public:
  explicit RuleCache(store::Repository repository);
  RuleCache(const RuleCache&) = delete;
  RuleCache& operator=(const RuleCache&) = delete;

  // The rules as of now: the kept ones when nothing was edited since they were compiled, else
  // the rows read in one read transaction (which also installs the triggers on first use) and
  // compiled outside the connection lock. A failure keeps nothing and is returned.
  store::StoreResult<std::shared_ptr<const RuleSets>> current();

  const store::Repository& repository() const { return repository_; }

 private:
  struct Version {
    std::int64_t edits = 0;
    std::int64_t data_version = 0;
    bool operator==(const Version&) const = default;
  };
  const store::Repository repository_;
  Mutex mutex_;
  Version version_ GUARDED_BY(mutex_);
  std::shared_ptr<const RuleSets> rules_ GUARDED_BY(mutex_);
};

inline constexpr std::string_view kLoadReplacementRowsSql =
    "SELECT id, normalized_recognized, preferred_text FROM dictionary_entries "
    "WHERE kind = 'replacement' AND enabled = 1 AND normalized_recognized IS NOT NULL "
    "ORDER BY normalized_recognized ASC, updated_at_utc DESC, id ASC";
inline constexpr std::string_view kLoadSnippetRowsSql =
    "SELECT id, normalized_trigger, expansion_text, expansion_document_json FROM snippets "
    "WHERE enabled = 1 ORDER BY normalized_trigger ASC, updated_at_utc DESC, id ASC";
inline constexpr std::array<std::string_view, 2> kSubstitutionSqlTexts = {kLoadReplacementRowsSql,
                                                                          kLoadSnippetRowsSql};

// The edit count of the cache's connection and the triggers that raise it. They live in the
// connection's temporary schema: the database file and its schema stay as they are.
inline constexpr std::string_view kCreateRuleEditsSql =
    "CREATE TEMP TABLE IF NOT EXISTS substitution_rule_edits ("
    "id INTEGER PRIMARY KEY CHECK (id = 1), edits INTEGER NOT NULL)";
inline constexpr std::string_view kInsertRuleEditsSql =
    "INSERT OR IGNORE INTO temp.substitution_rule_edits (id, edits) VALUES (1, 0)";
// A rule-bearing column changed, or updated_at_utc (which picks the row kept for a key) changed
// other than by a use being counted.
inline constexpr std::string_view kDictionaryUpdatedTriggerSql =
    "CREATE TEMP TRIGGER IF NOT EXISTS substitution_dictionary_updated "
    "AFTER UPDATE ON main.dictionary_entries "
    "WHEN (OLD.kind = 'replacement' OR NEW.kind = 'replacement') AND NOT ("
    "OLD.id IS NEW.id AND OLD.kind IS NEW.kind AND OLD.enabled IS NEW.enabled "
    "AND OLD.normalized_recognized IS NEW.normalized_recognized "
    "AND OLD.preferred_text IS NEW.preferred_text AND (OLD.updated_at_utc IS NEW.updated_at_utc "
    "OR (NEW.applied_count > OLD.applied_count AND NEW.updated_at_utc >= OLD.updated_at_utc))) "
    "BEGIN UPDATE substitution_rule_edits SET edits = edits + 1; END";
inline constexpr std::string_view kDictionaryInsertedTriggerSql =
    "CREATE TEMP TRIGGER IF NOT EXISTS substitution_dictionary_inserted "
    "AFTER INSERT ON main.dictionary_entries WHEN NEW.kind = 'replacement' "
    "BEGIN UPDATE substitution_rule_edits SET edits = edits + 1; END";
inline constexpr std::string_view kDictionaryDeletedTriggerSql =
    "CREATE TEMP TRIGGER IF NOT EXISTS substitution_dictionary_deleted "
    "AFTER DELETE ON main.dictionary_entries WHEN OLD.kind = 'replacement' "
    "BEGIN UPDATE substitution_rule_edits SET edits = edits + 1; END";
inline constexpr std::string_view kSnippetUpdatedTriggerSql =
    "CREATE TEMP TRIGGER IF NOT EXISTS substitution_snippet_updated "
    "AFTER UPDATE ON main.snippets "
    "WHEN NOT (OLD.id IS NEW.id AND OLD.enabled IS NEW.enabled "
    "AND OLD.normalized_trigger IS NEW.normalized_trigger "
    "AND OLD.expansion_text IS NEW.expansion_text "
    "AND OLD.expansion_document_json IS NEW.expansion_document_json "
    "AND (OLD.updated_at_utc IS NEW.updated_at_utc "
    "OR (NEW.applied_count > OLD.applied_count AND NEW.updated_at_utc >= OLD.updated_at_utc))) "
    "BEGIN UPDATE substitution_rule_edits SET edits = edits + 1; END";
inline constexpr std::string_view kSnippetInsertedTriggerSql =
    "CREATE TEMP TRIGGER IF NOT EXISTS substitution_snippet_inserted "
    "AFTER INSERT ON main.snippets "
    "BEGIN UPDATE substitution_rule_edits SET edits = edits + 1; END";
inline constexpr std::string_view kSnippetDeletedTriggerSql =
    "CREATE TEMP TRIGGER IF NOT EXISTS substitution_snippet_deleted "
    "AFTER DELETE ON main.snippets "
    "BEGIN UPDATE substitution_rule_edits SET edits = edits + 1; END";
inline constexpr std::array<std::string_view, 8> kRuleCacheSetupSqlTexts = {
    kCreateRuleEditsSql,           kInsertRuleEditsSql,          kDictionaryUpdatedTriggerSql,
    kDictionaryInsertedTriggerSql, kDictionaryDeletedTriggerSql, kSnippetUpdatedTriggerSql,
    kSnippetInsertedTriggerSql,    kSnippetDeletedTriggerSql};
// This connection's edit count and the database's data_version as this connection sees it.
inline constexpr std::string_view kReadRuleVersionSql =
    "SELECT edits, (SELECT data_version FROM pragma_data_version) "
    "FROM temp.substitution_rule_edits WHERE id = 1";

}  // namespace corvane::substitution
