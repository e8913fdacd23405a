// Saving one dictation.
#include <limits>

#include "history/retained_audio.hpp"
#include "history/sql_texts.hpp"
#include "history/store.hpp"
#include "unicode/white_space.hpp"

namespace corvane::history {

using store::Connection;
using store::Statement;
using store::StoreResult;

namespace {

// One row to be pruned, copied out of the query so that it outlives the statement that listed it.
// The rowid drives both deletes in prune; the path is empty for a dictation saved without a
// recording.
struct PrunedRow {
  std::int64_t rowid;
  std::optional<std::string> audio_relative_path;
};

// SQLite integers are signed 64-bit: a larger count cannot be stored faithfully.
std::optional<std::int64_t> as_sql_count(std::uint64_t v) {
  // The limit is widened to unsigned, so the comparison is exact: 9223372036854775807 passes, and
  // one more gives nullopt instead of wrapping to a negative number.
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// Drops the number of changed rows and keeps only the error, so a statement that changes no row
// still counts as success.
StoreResult<void> ignore_changes(StoreResult<std::int64_t> changed) {
  if (!changed) return unexpected(changed.error());
  return {};
}

// Removes the rows beyond the retention limit, each index entry before its row, and answers
// the recordings they pointed at.
StoreResult<std::vector<std::string>> prune(Connection& c) {
  // The rows are collected first and deleted afterwards, because SQLite leaves it undefined what a
  // running SELECT sees when its own table changes under it.
  std::vector<PrunedRow> rows;
  auto listed = c.query_each(sql::kSelectRowsBeyondLimit, {store::sql_int(HISTORY_RETENTION_LIMIT)},
                             [&](Statement& row) -> StoreResult<void> {
                               auto rowid = row.column_int64(0);
                               if (!rowid) return unexpected(rowid.error());
                               auto audio = row.column_optional_text(1);
                               if (!audio) return unexpected(audio.error());
                               rows.push_back({*rowid, std::move(*audio)});
                               return {};
                             });
  if (!listed) return unexpected(listed.error());
  // Two statements prepared once and run per row: a large prune (an imported history) must not
  // pay for compiling them again for every row.
  auto delete_entry = c.prepare_statement(sql::kDeleteIndexEntry);
  if (!delete_entry) return unexpected(delete_entry.error());
  auto delete_row = c.prepare_statement(sql::kDeleteDictationByRowid);
  if (!delete_row) return unexpected(delete_row.error());
  std::vector<std::string> audio_paths;
  for (auto& row : rows) {
    // The order of this list is what puts the index entry before its row. Both statements take the
    // same rowid as their single parameter.
    for (Statement* statement : {&*delete_entry, &*delete_row}) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so from
      // the second row on the reset has to come before the bind.
      statement->reset();
      if (auto b = statement->bind_all({store::sql_int(row.rowid)}); !b)
        return unexpected(b.error());
      auto stepped = statement->step();
      if (!stepped) return unexpected(stepped.error());
    }
    if (row.audio_relative_path) audio_paths.push_back(std::move(*row.audio_relative_path));
  }
  return audio_paths;
}

// Inserts the row, its index entry, the totals and the activity day, then prunes and answers the
// recordings to delete. It undoes nothing itself when a later step fails, so it must run inside
// the transaction that persist_dictation opens.
StoreResult<std::vector<std::string>> save(Connection& c, const NewDictation& d, std::int64_t words,
                                           std::int64_t duration_ms, std::int64_t words_corrected,
                                           std::int64_t dictionary_fixes) {
  std::optional<std::string> app_name = d.source_app ? d.source_app->name : std::nullopt;
  std::optional<std::string> app_bundle_id = d.source_app ? d.source_app->bundle_id : std::nullopt;
  auto inserted = c.execute_statement(
      sql::kInsertDictation,
      {store::sql_text(d.id), store::sql_text(d.created_at_utc), store::sql_text(d.transcript),
       store::sql_optional_text(d.detected_language), store::sql_int(duration_ms),
       store::sql_optional_text(app_name), store::sql_optional_text(app_bundle_id),
       store::sql_text(d.model_id), store::sql_text(d.model_revision),
       store::sql_text(editor_insertion::insertion_status_name(d.insertion_status)),
       store::sql_optional_text(d.audio_relative_path), store::sql_int(words_corrected),
       store::sql_int(dictionary_fixes)});
  if (!inserted) return unexpected(inserted.error());
  // Read right after the insert, since a later insert on this connection would replace the value.
  // The index entry must carry the rowid of its row.
  std::int64_t rowid = c.last_insert_rowid();
  if (auto r = ignore_changes(c.execute_statement(sql::kInsertIndexEntry, {store::sql_int(rowid)}));
      !r) {
    return unexpected(r.error());
  }
  if (auto r = ignore_changes(c.execute_statement(
          sql::kAddToTotals, {store::sql_int(words), store::sql_int(duration_ms),
                              store::sql_int(words_corrected), store::sql_int(dictionary_fixes)}));
      !r) {
    return unexpected(r.error());
  }
  if (auto r = record_activity_day(c, d.created_at_utc); !r) return unexpected(r.error());
  // Pruning comes last so that the new row counts towards the limit: with 1000 rows stored, the
  // insert makes 1001 and one has to go.
  return prune(c);
}

}  // namespace

expected<void, ErrorCode> persist_dictation(const store::Repository& repository,
                                            const NewDictation& dictation) {
  auto words = as_sql_count(unicode::count_white_space_words(dictation.transcript));
  auto duration_ms = as_sql_count(dictation.duration_ms);
  auto words_corrected = as_sql_count(dictation.words_corrected);
  auto dictionary_fixes = as_sql_count(dictation.dictionary_fixes);
  // Starts out as the error for a count that does not fit. In that case the database is not
  // touched, yet control still reaches the release below, which an early return would skip.
  StoreResult<std::vector<std::string>> pruned =
      unexpected(LocalStoreError::sql(SQLITE_TOOBIG, "count does not fit a database integer"));
  if (words && duration_ms && words_corrected && dictionary_fixes) {
    pruned = repository.with_connection([&](Connection& c) {
      return c.transaction([&](Connection& tx) {
        return save(tx, dictation, *words, *duration_ms, *words_corrected, *dictionary_fixes);
      });
    });
  }
  // Files go only after the transaction has succeeded; after a failure the rows may still refer to
  // them. The release runs in both cases and looks the row up itself: it keeps the new recording
  // if the row was saved and deletes it if not. It takes the audio-file lock before the connection
  // lock, so it must stay outside with_connection. Failures of either cleanup do not change the
  // answer, as the dictation is already saved or refused.
  if (pruned) (void)delete_audio_files(repository, *pruned);
  (void)release_retained_audio(repository, dictation.id);
  if (!pruned) return unexpected(store_error_code(pruned.error()));
  return {};
}

}  // namespace corvane::history
