// Every SQL text of the dictation history store, in one place so that a test can prepare each
// one against the linked SQLite and the migrated schema.
#pragma once

#include <array>
#include <string_view>

namespace corvane::history::sql {

// The eleven columns of a DictationRecord, in the order history::dictation_from_row reads them.
#define CORVANE_HISTORY_RECORD_COLUMNS                                                \
  "id, created_at_utc, transcript, detected_language, duration_ms, source_app_name, " \
  "source_app_bundle_id, model_id, model_revision, insertion_status, audio_relative_path"
// Qualifies each column with d because kSelectMatching joins two tables that both have a
// transcript column, where the bare name would be ambiguous. Both lists must keep the same order,
// since their rows are read by position.
#define CORVANE_HISTORY_RECORD_COLUMNS_OF_D                                    \
  "d.id, d.created_at_utc, d.transcript, d.detected_language, d.duration_ms, " \
  "d.source_app_name, d.source_app_bundle_id, d.model_id, d.model_revision, "  \
  "d.insertion_status, d.audio_relative_path"

inline constexpr std::string_view kInsertDictation =
    "INSERT INTO dictations (id, created_at_utc, transcript, detected_language, duration_ms, "
    "source_app_name, source_app_bundle_id, model_id, model_revision, insertion_status, "
    "audio_relative_path, words_corrected, dictionary_fixes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// Copies the transcript from the stored row, so kInsertDictation must have run first. ?1 is the
// integer rowid, not the id column; when no row has it, nothing is inserted and no error is
// raised.
inline constexpr std::string_view kInsertIndexEntry =
    "INSERT INTO dictations_fts (rowid, transcript) "
    "SELECT rowid, transcript FROM dictations WHERE rowid = ?1";

// Adds to the counters in place, so the row with id 1 must already exist: an UPDATE that finds no
// row still succeeds.
inline constexpr std::string_view kAddToTotals =
    "UPDATE dictation_stats SET total_dictations = total_dictations + 1, "
    "total_words = total_words + ?1, total_duration_ms = total_duration_ms + ?2, "
    "words_corrected = words_corrected + ?3, dictionary_fixes = dictionary_fixes + ?4 "
    "WHERE id = 1";

// The date is converted to local time before it is stored: 2024-03-01T23:30:00Z counts as
// 2024-03-02 in a zone two hours ahead of UTC.
inline constexpr std::string_view kRecordActivityDay =
    "INSERT OR IGNORE INTO dictation_activity_days (activity_date) VALUES (date(?1, 'localtime'))";

// SQLite accepts OFFSET only after a LIMIT, and -1 means no upper bound. With ?1 = 3 and five
// rows, this yields the two oldest. The order must match kSelectNewest, so that the rows pruned
// are the last ones listed.
inline constexpr std::string_view kSelectRowsBeyondLimit =
    "SELECT rowid, audio_relative_path FROM dictations "
    "ORDER BY created_at_utc DESC, id DESC LIMIT -1 OFFSET ?1";

// Needs the row of dictations still in place: FTS5 reads the old transcript there to learn which
// terms to drop.
inline constexpr std::string_view kDeleteIndexEntry = "DELETE FROM dictations_fts WHERE rowid = ?1";

inline constexpr std::string_view kDeleteDictationByRowid =
    "DELETE FROM dictations WHERE rowid = ?1";

// The id breaks ties between equal timestamps; without it, rows could repeat or go missing between
// pages.
inline constexpr std::string_view kSelectNewest =
    "SELECT " CORVANE_HISTORY_RECORD_COLUMNS
    " FROM dictations ORDER BY created_at_utc DESC, id DESC LIMIT ?1 OFFSET ?2";

// The index supplies only matching rowids; the join fetches the records. Results are sorted by
// date, not by relevance, so they page like kSelectNewest.
inline constexpr std::string_view kSelectMatching =
    "SELECT " CORVANE_HISTORY_RECORD_COLUMNS_OF_D
    " FROM dictations_fts JOIN dictations AS d ON d.rowid = dictations_fts.rowid "
    "WHERE dictations_fts MATCH ?1 ORDER BY d.created_at_utc DESC, d.id DESC LIMIT ?2 OFFSET ?3";

inline constexpr std::string_view kSelectDictation =
    "SELECT " CORVANE_HISTORY_RECORD_COLUMNS " FROM dictations WHERE id = ?1";

// Gives YYYY-MM-DD, the form kRecordActivityDay stores, so that kCurrentStreak can compare the two
// as plain text.
inline constexpr std::string_view kLocalToday = "SELECT date('now', 'localtime')";

// read_totals reads these columns by position, so a change of order here must be made there too.
inline constexpr std::string_view kSelectTotals =
    "SELECT total_words, total_duration_ms, words_corrected, dictionary_fixes "
    "FROM dictation_stats WHERE id = 1";

// Today when it has activity, otherwise yesterday, and every directly preceding active day.
inline constexpr std::string_view kCurrentStreak =
    "WITH RECURSIVE streak(day) AS ("
    " SELECT activity_date FROM dictation_activity_days WHERE activity_date = CASE"
    "  WHEN EXISTS (SELECT 1 FROM dictation_activity_days WHERE activity_date = ?1) THEN ?1"
    "  ELSE date(?1, '-1 day') END"
    " UNION ALL"
    " SELECT a.activity_date FROM dictation_activity_days AS a JOIN streak"
    "  ON a.activity_date = date(streak.day, '-1 day'))"
    " SELECT count(*) FROM streak";

// Read before the row is deleted: the rowid is what kDeleteIndexEntry needs, and the audio path is
// lost with the row.
inline constexpr std::string_view kSelectRowidAndAudio =
    "SELECT rowid, audio_relative_path FROM dictations WHERE id = ?1";

inline constexpr std::string_view kDeleteDictationById = "DELETE FROM dictations WHERE id = ?1";

inline constexpr std::string_view kSelectAllAudioPaths =
    "SELECT audio_relative_path FROM dictations WHERE audio_relative_path IS NOT NULL";

// Belongs before kDeleteAllDictations for the same reason as the single entry: the transcripts
// must still be readable.
inline constexpr std::string_view kDeleteAllIndexEntries = "DELETE FROM dictations_fts";

inline constexpr std::string_view kDeleteAllDictations = "DELETE FROM dictations";

inline constexpr std::string_view kDeleteAllActivityDays = "DELETE FROM dictation_activity_days";

// Zeroes the row instead of deleting it, because kAddToTotals can only update an existing one.
inline constexpr std::string_view kResetTotals =
    "UPDATE dictation_stats SET total_dictations = 0, total_words = 0, total_duration_ms = 0, "
    "words_corrected = 0, dictionary_fixes = 0 WHERE id = 1";

#undef CORVANE_HISTORY_RECORD_COLUMNS
#undef CORVANE_HISTORY_RECORD_COLUMNS_OF_D

// Kept by hand: a statement left out here is missed by whatever walks the list.
inline constexpr std::array kAll = {
    kInsertDictation,
    kInsertIndexEntry,
    kAddToTotals,
    kRecordActivityDay,
    kSelectRowsBeyondLimit,
    kDeleteIndexEntry,
    kDeleteDictationByRowid,
    kSelectNewest,
    kSelectMatching,
    kSelectDictation,
    kLocalToday,
    kSelectTotals,
    kCurrentStreak,
    kSelectRowidAndAudio,
    kDeleteDictationById,
    kSelectAllAudioPaths,
    kDeleteAllIndexEntries,
    kDeleteAllDictations,
    kDeleteAllActivityDays,
    kResetTotals,
};

}  // namespace corvane::history::sql
