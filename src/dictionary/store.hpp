// The personal dictionary store over the table dictionary_entries: the bodies of the three
// dictionary commands (paged search, save, delete), the row reader, and the lookups and writes
// that dictionary learning needs.
//
// The command bodies take the shared Repository and lock it for their whole database work; a
// save reads the database clock first, then checks and writes under one lock hold, without a
// transaction. Storage errors map one way everywhere: a SQLite constraint violation is
// `conflict`, every other failure (a poisoned lock, preparation, I/O, a row that does not
// convert) `database_unavailable`. The functions taking a Connection run on a connection whose
// lock the caller holds. User text only ever reaches SQL as a bound parameter, and the search is
// a plain substring test (instr), so no character of a query has a special meaning.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dictionary/entry.hpp"
#include "store/repository.hpp"

namespace corvane::dictionary {

inline constexpr std::uint32_t kMaxPageSize = 100;

// The code of a storage failure: conflict for a constraint violation, else database_unavailable.
DictionaryErrorCode error_code_for(const LocalStoreError& error);

// An entry from a row of the 13 columns id, kind, preferred_text, normalized_preferred,
// recognized_text, normalized_recognized, locale, source, enabled, applied_count,
// last_applied_at_utc, created_at_utc, updated_at_utc (locale is not read). An unknown kind or
// source, or a column of the wrong type, is an Sql error.
store::StoreResult<DictionaryEntry> entry_from_row(const store::Statement& row);

// The entry with that id; LocalStoreError::no_rows() when there is none.
store::StoreResult<DictionaryEntry> get_entry(store::Connection& connection, std::string_view id);
store::StoreResult<bool> entry_exists(store::Connection& connection, std::string_view id);
// Whether a snippet listens for this normalized phrase (its normalized_trigger).
store::StoreResult<bool> snippet_trigger_exists(store::Connection& connection,
                                                std::string_view normalized_phrase);

// One page of entries whose normalized preferred or recognized text contains the normalized
// query (an empty query matches every entry), ordered by (normalized_preferred, id), after the
// cursor when one is given. Limit 0 reads as 1, above 100 as 100. invalid_cursor for a cursor
// that does not decode.
DictionaryResult<DictionaryPage> search_entries(const store::Repository& repository,
                                                std::string_view query, std::uint32_t limit,
                                                std::optional<std::string_view> cursor);

// The body of search_dictionary: search_entries with the cursor the page sent, if any.
DictionaryResult<DictionaryPage> search_dictionary(const store::Repository& repository,
                                                   std::string_view query, std::uint32_t limit,
                                                   const std::optional<std::string>& cursor);

// Inserts a manual entry (no id given) or updates the entry with the given id, after the phrase,
// duplicate and snippet checks; answers the stored entry. Codes: invalid_phrase,
// missing_recognized_text, duplicate_vocabulary, duplicate_replacement, conflict (also: a
// replacement whose recognized phrase triggers a snippet), not_found (an id no row has),
// database_unavailable.
DictionaryResult<DictionaryEntry> save_dictionary_entry(const store::Repository& repository,
                                                        const DictionaryEntryInput& input);

// Deletes the entry with that id; an unknown id is not an error.
DictionaryResult<void> delete_dictionary_entry(const store::Repository& repository,
                                               std::string_view id);

// ---- for dictionary learning ----

// A term learned from the user's edit, ready to store: `preferred_text` already passed
// validate_phrase, `normalized_preferred` is its normalize_phrase, `id` a new UUID version 7 to
// use if a row must be inserted, `locale` the dictation's, `now` the database clock read before
// the lock was taken.
struct LearnedVocabulary {
  std::string id;
  std::string preferred_text;
  std::string normalized_preferred;
  std::string locale;
  std::string now;
};

// The vocabulary entry that a learned term with this normalized form would meet, in any locale:
// manual entries first, then the most recently updated, then the smallest id. None when no
// vocabulary entry has it.
store::StoreResult<std::optional<DictionaryEntry>> find_vocabulary_entry(
    store::Connection& connection, std::string_view normalized_preferred);

// Stores a learned term and answers the row as it now stands: an existing learned entry (see
// find_vocabulary_entry) only gets updated_at_utc = now, an existing manual entry is left as it
// is, and otherwise a vocabulary row {source learned, enabled, applied_count 0, created = updated
// = now} is inserted. A unique-index conflict is returned as the Sql error like any other.
store::StoreResult<DictionaryEntry> store_learned_vocabulary(store::Connection& connection,
                                                             const LearnedVocabulary& term);

// ---- SQL texts ----

inline constexpr std::string_view kGetEntrySql =
    "SELECT id, kind, preferred_text, normalized_preferred, recognized_text, "
    "normalized_recognized, locale, source, enabled, applied_count, last_applied_at_utc, "
    "created_at_utc, updated_at_utc FROM dictionary_entries WHERE id = ?1";
inline constexpr std::string_view kEntryExistsSql =
    "SELECT 1 FROM dictionary_entries WHERE id = ?1 LIMIT 1";
inline constexpr std::string_view kSnippetTriggerExistsSql =
    "SELECT 1 FROM snippets WHERE normalized_trigger = ?1 LIMIT 1";
// ?1 the normalized query, ?2/?3 the cursor's normalized_preferred and id (NULL without a
// cursor), ?4 the number of rows to fetch.
inline constexpr std::string_view kSearchEntriesSql =
    "SELECT id, kind, preferred_text, normalized_preferred, recognized_text, "
    "normalized_recognized, locale, source, enabled, applied_count, last_applied_at_utc, "
    "created_at_utc, updated_at_utc FROM dictionary_entries "
    "WHERE (instr(normalized_preferred, ?1) > 0 "
    "OR instr(COALESCE(normalized_recognized, ''), ?1) > 0) "
    "AND (?2 IS NULL OR normalized_preferred > ?2 OR (normalized_preferred = ?2 AND id > ?3)) "
    "ORDER BY normalized_preferred, id LIMIT ?4";
inline constexpr std::string_view kDuplicateVocabularySql =
    "SELECT 1 FROM dictionary_entries WHERE kind = 'vocabulary' AND normalized_preferred = ?1 "
    "AND (?2 IS NULL OR id <> ?2) LIMIT 1";
inline constexpr std::string_view kDuplicateReplacementSql =
    "SELECT 1 FROM dictionary_entries WHERE kind = 'replacement' AND normalized_recognized = ?1 "
    "AND (?2 IS NULL OR id <> ?2) LIMIT 1";
inline constexpr std::string_view kUpdateEntrySql =
    "UPDATE dictionary_entries SET kind = ?2, preferred_text = ?3, normalized_preferred = ?4, "
    "recognized_text = ?5, normalized_recognized = ?6, locale = 'und', updated_at_utc = ?7 "
    "WHERE id = ?1";
inline constexpr std::string_view kInsertEntrySql =
    "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, "
    "recognized_text, normalized_recognized, locale, source, enabled, applied_count, "
    "last_applied_at_utc, created_at_utc, updated_at_utc) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'und', 'manual', 1, 0, NULL, ?7, ?7)";
inline constexpr std::string_view kDeleteEntrySql = "DELETE FROM dictionary_entries WHERE id = ?1";
inline constexpr std::string_view kFindVocabularySql =
    "SELECT id, kind, preferred_text, normalized_preferred, recognized_text, "
    "normalized_recognized, locale, source, enabled, applied_count, last_applied_at_utc, "
    "created_at_utc, updated_at_utc FROM dictionary_entries "
    "WHERE kind = 'vocabulary' AND normalized_preferred = ?1 "
    "ORDER BY CASE source WHEN 'manual' THEN 0 ELSE 1 END, updated_at_utc DESC, id LIMIT 1";
inline constexpr std::string_view kTouchLearnedSql =
    "UPDATE dictionary_entries SET updated_at_utc = ?2 WHERE id = ?1";
inline constexpr std::string_view kInsertLearnedSql =
    "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, "
    "recognized_text, normalized_recognized, locale, source, enabled, applied_count, "
    "last_applied_at_utc, created_at_utc, updated_at_utc) "
    "VALUES (?1, 'vocabulary', ?2, ?3, NULL, NULL, ?4, 'learned', 1, 0, NULL, ?5, ?5)";

inline constexpr std::array<std::string_view, 12> kDictionarySqlTexts = {
    kGetEntrySql,       kEntryExistsSql,         kSnippetTriggerExistsSql,
    kSearchEntriesSql,  kDuplicateVocabularySql, kDuplicateReplacementSql,
    kUpdateEntrySql,    kInsertEntrySql,         kDeleteEntrySql,
    kFindVocabularySql, kTouchLearnedSql,        kInsertLearnedSql,
};

}  // namespace corvane::dictionary
