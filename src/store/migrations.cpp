/*
 * Brings the database to the latest schema and fills in the statistics for dictations stored
 * before these were counted. The texts of kMigrations are run in order by apply_migrations, which
 * keeps the number already applied in SQLite's user_version. backfill_statistics depends on tables
 * those texts create, so it must run after them, as open_application_database does. Both do their
 * writing inside an immediate transaction and decide there, under the write lock, whether anything
 * is left to do. Failures of the first come out as Migration errors, while the second passes on
 * the storage error it met.
 */
#include "store/migrations.hpp"

#include <string>

#include "store/word_count.hpp"

namespace corvane::store {

// A text's position is its version: element i takes a database from version i to i + 1. New texts
// therefore go at the end, since a database past a text never runs it again, and inserting or
// reordering would shift the numbers of those after it. Later texts build on earlier ones: 3
// alters tables of 1 and 2, and 4 copies the rows of the dictionary table made by 1. The array
// size also counts as the latest version, so it grows with each text; a size above the number of
// texts would add empty entries that still count.
const std::array<std::string_view, 10> kMigrations = {
    // 1: dictations with their full-text index, the first dictionary table, settings.
    R"sql(
CREATE TABLE dictations (
  id TEXT PRIMARY KEY,
  created_at_utc TEXT NOT NULL,
  transcript TEXT NOT NULL CHECK (length(trim(transcript)) > 0),
  detected_language TEXT,
  duration_ms INTEGER NOT NULL CHECK (duration_ms >= 0),
  source_app_name TEXT,
  source_app_bundle_id TEXT,
  model_id TEXT NOT NULL,
  model_revision TEXT NOT NULL,
  insertion_status TEXT NOT NULL,
  audio_relative_path TEXT,
  deleted_at_utc TEXT
);
CREATE VIRTUAL TABLE dictations_fts USING fts5(
  transcript,
  content='dictations',
  content_rowid='rowid',
  tokenize='unicode61'
);
CREATE TABLE dictionary_entries (
  id TEXT PRIMARY KEY,
  phrase TEXT NOT NULL,
  normalized_phrase TEXT NOT NULL UNIQUE,
  created_at_utc TEXT NOT NULL,
  updated_at_utc TEXT NOT NULL
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  json_value TEXT NOT NULL,
  updated_at_utc TEXT NOT NULL
);
)sql",
    // 2: the statistics row and the activity days.
    R"sql(
CREATE TABLE dictation_stats (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  total_dictations INTEGER NOT NULL DEFAULT 0 CHECK (total_dictations >= 0),
  total_words INTEGER NOT NULL DEFAULT 0 CHECK (total_words >= 0),
  total_duration_ms INTEGER NOT NULL DEFAULT 0 CHECK (total_duration_ms >= 0),
  backfilled INTEGER NOT NULL DEFAULT 0 CHECK (backfilled IN (0, 1))
);
INSERT INTO dictation_stats (id, total_dictations, total_words, total_duration_ms, backfilled)
VALUES (1, 0, 0, 0, 0);
CREATE TABLE dictation_activity_days (
  activity_date TEXT PRIMARY KEY
) WITHOUT ROWID;
)sql",
    // 3: correction counts per dictation and in the totals.
    R"sql(
ALTER TABLE dictations ADD COLUMN words_corrected INTEGER NOT NULL DEFAULT 0 CHECK (words_corrected >= 0);
ALTER TABLE dictations ADD COLUMN dictionary_fixes INTEGER NOT NULL DEFAULT 0 CHECK (dictionary_fixes >= 0);
ALTER TABLE dictation_stats ADD COLUMN words_corrected INTEGER NOT NULL DEFAULT 0 CHECK (words_corrected >= 0);
ALTER TABLE dictation_stats ADD COLUMN dictionary_fixes INTEGER NOT NULL DEFAULT 0 CHECK (dictionary_fixes >= 0);
)sql",
    // 4: the dictionary of vocabulary and replacement entries; old phrases become manual
    // vocabulary entries of no particular language.
    R"sql(
ALTER TABLE dictionary_entries RENAME TO dictionary_entries_v1;
CREATE TABLE dictionary_entries (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('vocabulary', 'replacement')),
  preferred_text TEXT NOT NULL CHECK (length(trim(preferred_text)) > 0),
  normalized_preferred TEXT NOT NULL,
  recognized_text TEXT,
  normalized_recognized TEXT,
  locale TEXT NOT NULL,
  source TEXT NOT NULL CHECK (source IN ('manual', 'learned')),
  enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1)),
  applied_count INTEGER NOT NULL DEFAULT 0 CHECK (applied_count >= 0),
  last_applied_at_utc TEXT,
  created_at_utc TEXT NOT NULL,
  updated_at_utc TEXT NOT NULL,
  CHECK (
    (kind = 'vocabulary' AND recognized_text IS NULL AND normalized_recognized IS NULL)
    OR (kind = 'replacement' AND length(trim(recognized_text)) > 0
        AND length(normalized_recognized) > 0)
  )
);
INSERT INTO dictionary_entries (
  id, kind, preferred_text, normalized_preferred, locale, source, enabled,
  created_at_utc, updated_at_utc
)
SELECT id, 'vocabulary', phrase, normalized_phrase, 'und', 'manual', 1,
       created_at_utc, updated_at_utc
FROM dictionary_entries_v1;
DROP TABLE dictionary_entries_v1;
CREATE UNIQUE INDEX dictionary_vocabulary_unique
  ON dictionary_entries (locale, normalized_preferred) WHERE kind = 'vocabulary';
CREATE UNIQUE INDEX dictionary_replacement_unique
  ON dictionary_entries (locale, normalized_recognized) WHERE kind = 'replacement';
CREATE INDEX dictionary_page_order ON dictionary_entries (normalized_preferred, id);
CREATE INDEX dictionary_recognition_selection
  ON dictionary_entries (locale, kind, enabled, source, last_applied_at_utc);
)sql",
    // 5: snippets.
    R"sql(
CREATE TABLE snippets (
  id TEXT PRIMARY KEY,
  trigger_text TEXT NOT NULL CHECK (length(trim(trigger_text)) > 0),
  normalized_trigger TEXT NOT NULL,
  expansion_text TEXT NOT NULL CHECK (length(trim(expansion_text)) > 0),
  locale TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1)),
  applied_count INTEGER NOT NULL DEFAULT 0 CHECK (applied_count >= 0),
  last_applied_at_utc TEXT,
  created_at_utc TEXT NOT NULL,
  updated_at_utc TEXT NOT NULL,
  UNIQUE (locale, normalized_trigger)
);
CREATE INDEX snippets_search ON snippets (normalized_trigger, id);
CREATE INDEX snippets_matching ON snippets (locale, enabled, normalized_trigger);
)sql",
    // 6: rich snippet expansions.
    R"sql(
ALTER TABLE snippets ADD COLUMN expansion_document_json TEXT;
)sql",
    // 7: scratchpad notes.
    R"sql(
CREATE TABLE scratchpad_notes (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  rich_text TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql",
    // 8: meeting notes, their transcript segments and their pending audio chunks.
    R"sql(
CREATE TABLE notetaker_notes (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  thoughts TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  summary_status TEXT NOT NULL DEFAULT 'none',
  summary_edited INTEGER NOT NULL DEFAULT 0,
  transcript_revision INTEGER NOT NULL DEFAULT 0,
  edit_revision INTEGER NOT NULL DEFAULT 0,
  duration_ms INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE notetaker_segments (
  id TEXT PRIMARY KEY NOT NULL,
  note_id TEXT NOT NULL REFERENCES notetaker_notes(id) ON DELETE CASCADE,
  source TEXT NOT NULL CHECK (source IN ('microphone', 'system_audio', 'gap')),
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX notetaker_segments_note ON notetaker_segments (note_id, start_ms);
CREATE TABLE notetaker_chunks (
  id TEXT PRIMARY KEY NOT NULL,
  note_id TEXT NOT NULL REFERENCES notetaker_notes(id) ON DELETE CASCADE,
  source TEXT NOT NULL CHECK (source IN ('microphone', 'system_audio')),
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  path TEXT NOT NULL UNIQUE,
  locale TEXT NOT NULL
);
)sql",
    // 9: the language a meeting is transcribed in.
    R"sql(
ALTER TABLE notetaker_notes ADD COLUMN locale TEXT NOT NULL DEFAULT 'en-US';
)sql",
    // 10: chunks whose transcript was committed; the newest-first order of the dictations, which
    // the history's pages and its pruning walk instead of sorting the whole table.
    R"sql(
CREATE TABLE notetaker_committed_chunks (
  id TEXT PRIMARY KEY NOT NULL,
  note_id TEXT NOT NULL REFERENCES notetaker_notes(id) ON DELETE CASCADE
);
CREATE INDEX dictations_newest ON dictations (created_at_utc, id);
)sql",
};

// The answer is the number of migrations already applied, as apply_migrations stored it. SQLite
// starts a new file at 0, so a new database runs the whole list.
StoreResult<std::int64_t> read_schema_version(Connection& connection) {
  return connection.query_row(kReadSchemaVersionSql, {},
                              [](Statement& s) { return s.column_int64(0); });
}

// Runs the texts from the stored version to the end of the given list, then stores the list's
// length. With 10 texts and a stored version of 7, i goes through 7, 8 and 9, which are migrations
// 8, 9 and 10, and user_version becomes 10. The latest version comes from the span, so another
// list brings its own.
StoreResult<void> apply_migrations(Connection& connection,
                                   std::span<const std::string_view> migrations) {
  // Keeps the debug text of the first error and changes only its kind to Migration.
  auto as_migration_error = [](const LocalStoreError& e) {
    return unexpected(LocalStoreError::migration(e.debug()));
  };
  // The version is read and the migrations run in one immediate transaction: a second start at
  // the same moment waits for the first one's migrations and then finds nothing left to do.
  const auto latest = static_cast<std::int64_t>(migrations.size());
  auto applied = connection.transaction(
      [&](Connection& c) -> StoreResult<void> {
        auto version = read_schema_version(c);
        if (!version) return as_migration_error(version.error());
        // The usual case on a later start: nothing is written.
        if (*version == latest) return {};
        // With 10 texts, a stored 11 means the schema was made by a longer list. It is refused
        // before a text runs, so tables this list does not know are left untouched.
        if (*version > latest) {
          return unexpected(
              LocalStoreError::migration("Attempt to use a schema version higher than supported."));
        }
        // This must come before the cast to size_t below. A stored -1 would turn into a huge
        // index, the loop would run no text, and the version would still be set to the latest.
        if (*version < 0) {
          return unexpected(
              LocalStoreError::migration("negative schema version " + std::to_string(*version)));
        }
        // The message counts from 1, like the comments in kMigrations: a failure at i = 3 is
        // reported as "migration 4".
        for (auto i = static_cast<std::size_t>(*version); i < migrations.size(); ++i) {
          if (auto r = c.execute_batch(migrations[i]); !r) {
            return unexpected(LocalStoreError::migration("migration " + std::to_string(i + 1) +
                                                         ": " + r.error().debug()));
          }
        }
        // user_version takes no parameter; the number is ours, not outside input.
        return c.execute_plain("PRAGMA user_version = " + std::to_string(latest));
      },
      Connection::Begin::immediate);
  // Errors made in the lambda's checks are already of the Migration kind and pass unchanged, so
  // their text is not wrapped twice. What remains, such as a failure to store the version or to
  // begin or commit, is converted here.
  if (!applied) {
    if (applied.error().kind() == LocalStoreError::Kind::Migration) return applied;
    return as_migration_error(applied.error());
  }
  return {};
}

// Migration 2 inserts the statistics row with backfilled at 0, so a database that has just been
// migrated goes through the full count, even with no dictations in it.
StoreResult<void> backfill_statistics(Connection& connection) {
  const auto read_backfilled = [](Connection& c) {
    return c.query_row(kReadBackfilledSql, {}, [](Statement& s) { return s.column_int64(0); });
  };
  auto backfilled = read_backfilled(connection);
  if (!backfilled) return unexpected(backfilled.error());
  // Leaves before asking for the write lock, so a start with the work already done need not wait
  // for another writer.
  if (*backfilled == 1) return {};
  // Read again under the write lock: another start may have filled them in meanwhile.
  return connection.transaction(
      [&](Connection& c) -> StoreResult<void> {
        auto again = read_backfilled(c);
        if (!again) return unexpected(again.error());
        if (*again == 1) return {};
        struct Totals {
          std::int64_t dictations;
          std::int64_t duration_ms;
        };
        // Both numbers come from one row, and each column is checked before use; the first that
        // fails becomes the error of the query.
        auto totals = c.query_row(kCountDictationsSql, {}, [](Statement& s) -> StoreResult<Totals> {
          auto n = s.column_int64(0);
          if (!n) return unexpected(n.error());
          auto d = s.column_int64(1);
          if (!d) return unexpected(d.error());
          return Totals{*n, *d};
        });
        if (!totals) return unexpected(totals.error());
        // Words are counted in C++ while stepping through the transcripts. This happens in the
        // same transaction as the query above, so the word total and the other two totals describe
        // the same dictations.
        auto transcripts = c.prepare_statement(kSelectTranscriptsSql);
        if (!transcripts) return unexpected(transcripts.error());
        auto words = count_transcript_words(*transcripts);
        if (!words) return unexpected(words.error());
        // Ends the read before the writes below, instead of leaving the statement open until the
        // lambda returns.
        transcripts->finalize_statement();
        // A failure here returns before the statistics row is written, so the next start finds the
        // flag unset and does the work again.
        if (auto r = c.execute_statement(kBackfillActivityDaysSql); !r)
          return unexpected(r.error());
        // Written last, after every count has succeeded. The values are bound by position,
        // dictations, words, then duration, and must keep the order the SQL text expects.
        auto updated = c.execute_statement(
            kWriteBackfilledStatsSql,
            {sql_int(totals->dictations), sql_int(static_cast<std::int64_t>(*words)),
             sql_int(totals->duration_ms)});
        if (!updated) return unexpected(updated.error());
        return {};
      },
      Connection::Begin::immediate);
}

}  // namespace corvane::store
