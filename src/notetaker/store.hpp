// The note store: reading and writing meeting notes, their transcript segments and the pending
// chunk rows in the application database.
//
// Each operation takes the Repository's connection lock once, runs its statements and lets the
// lock go on every path; it never calls anything outside the database while holding it, and it
// never takes a note-taker lock. Every database failure (a poisoned lock included) is "storage";
// only load_note tells a missing note apart ("not_found"). Writes do not report a missing note:
// an UPDATE that matches nothing succeeds. User text reaches SQL only as bound parameters.
//
// Times are milliseconds since the Unix epoch from the database's own clock, whole milliseconds,
// one value within a statement (so a new note's created_at equals its updated_at). The SQLite of
// Debian 12 (3.40) has no unixepoch('subsec'); kNowMsSql is the equivalent built from strftime.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notetaker/records.hpp"
#include "store/repository.hpp"

// Milliseconds since the epoch, now: whole seconds times 1000 plus the milliseconds of
// strftime('%f') ("SS.SSS"). 'now' is fixed for the length of one statement step.
#define CORVANE_NOTETAKER_NOW_MS \
  "(CAST(strftime('%s','now') AS INTEGER)*1000+CAST(substr(strftime('%f','now'),4) AS INTEGER))"

namespace corvane::notetaker {

// What delete_note_rows does with a note's rows: remove the note (the cascade removes its
// segments and chunk rows), or retire its pending chunks and keep the note.
enum class DeleteMode { delete_note, discard_audio };

NotetakerResult<NotetakerNote> load_note(const store::Repository& repository,
                                         std::string_view note_id);
// The note's pending chunk rows, or every note's for the empty id; ordered by start_ms, then id.
NotetakerResult<std::vector<PendingNotetakerChunk>> list_pending_chunks(
    const store::Repository& repository, std::string_view note_id);
// A new note "Untitled meeting" with every other column at its default, read back.
NotetakerResult<NotetakerNote> create_note(const store::Repository& repository);
NotetakerResult<void> set_note_locale(const store::Repository& repository, std::string_view note_id,
                                      std::string_view locale);
// Marks the note's summary "stale" (when a recording starts on a note with a summary).
NotetakerResult<void> set_summary_status(const store::Repository& repository,
                                         std::string_view note_id);
// The "Recording resumed" marker at offset_ms, start and end equal; neither revision changes.
NotetakerResult<void> insert_gap_segment(const store::Repository& repository,
                                         std::string_view note_id, std::uint64_t offset_ms);
// Ids of the notes whose title, thoughts, summary or a segment holds `query` as a plain
// substring, case-insensitive for ASCII letters; the empty query matches every note. Newest
// updated_at first, equal times by id descending.
NotetakerResult<std::vector<std::string>> search_note_ids(const store::Repository& repository,
                                                          std::string_view query);
// The compare-and-set save: the row changes only when its edit revision is
// `expected_revision`. Answers the number of changed rows (0 or 1). Null fields keep what is
// stored; a given summary (also empty) marks it edited and "ready"; without one a "generating"
// status becomes "none" or "stale". The revision grows and updated_at becomes now.
NotetakerResult<std::int64_t> save_note(const store::Repository& repository,
                                        std::string_view note_id,
                                        const std::optional<std::string>& title,
                                        const std::optional<std::string>& thoughts,
                                        const std::optional<std::string>& summary,
                                        std::int64_t expected_revision);
// In one transaction: collects the file names of the note's pending chunks, then deletes the
// note or retires its chunks (committed, pending rows gone). Answers the collected names; a
// missing note gives an empty list. The caller removes the files.
NotetakerResult<std::vector<std::string>> delete_note_rows(const store::Repository& repository,
                                                           std::string_view note_id,
                                                           DeleteMode mode);
// Raises the recorded length to duration_ms; a smaller value leaves the stored one.
NotetakerResult<void> store_duration(const store::Repository& repository, std::string_view note_id,
                                     std::uint64_t duration_ms);
// Start-up: a summary that was being generated when the process ended becomes "failed".
NotetakerResult<void> reset_interrupted_summaries(const store::Repository& repository);

// A segment from a row of id, source, start_ms, end_ms, text.
store::StoreResult<NotetakerSegment> read_segment_row(const store::Statement& row);
// A pending chunk from a row of id, note_id, source, start_ms, end_ms, path, locale.
store::StoreResult<PendingNotetakerChunk> read_pending_chunk_row(const store::Statement& row);

// ---- SQL texts ----

inline constexpr std::string_view kNowMsSql = "SELECT " CORVANE_NOTETAKER_NOW_MS;
inline constexpr std::string_view kLoadNoteSql =
    "SELECT id,title,thoughts,summary,summary_edited,summary_status,created_at,updated_at,"
    "duration_ms,edit_revision,locale FROM notetaker_notes WHERE id=?1";
inline constexpr std::string_view kLoadSegmentsSql =
    "SELECT id,source,start_ms,end_ms,text FROM notetaker_segments WHERE note_id=?1 "
    "ORDER BY start_ms,source,id";
inline constexpr std::string_view kCountChunksSql =
    "SELECT COUNT(*) FROM notetaker_chunks WHERE note_id=?1";
inline constexpr std::string_view kListPendingChunksSql =
    "SELECT id,note_id,source,start_ms,end_ms,path,locale FROM notetaker_chunks "
    "WHERE (?1='' OR note_id=?1) ORDER BY start_ms,id";
inline constexpr std::string_view kCreateNoteSql =
    "INSERT INTO notetaker_notes (id,title,created_at,updated_at) VALUES "
    "(?1,'Untitled meeting'," CORVANE_NOTETAKER_NOW_MS "," CORVANE_NOTETAKER_NOW_MS ")";
inline constexpr std::string_view kSetLocaleSql =
    "UPDATE notetaker_notes SET locale=?2 WHERE id=?1";
inline constexpr std::string_view kSetSummaryStatusSql =
    "UPDATE notetaker_notes SET summary_status=?2 WHERE id=?1";
inline constexpr std::string_view kInsertGapSql =
    "INSERT INTO notetaker_segments(id,note_id,source,start_ms,end_ms,text) "
    "VALUES(?1,?2,'gap',?3,?3,'Recording resumed')";
inline constexpr std::string_view kSearchNotesSql =
    "SELECT id FROM notetaker_notes WHERE instr(lower(title),lower(?1))>0 OR "
    "instr(lower(thoughts),lower(?1))>0 OR instr(lower(summary),lower(?1))>0 OR "
    "EXISTS(SELECT 1 FROM notetaker_segments WHERE note_id=notetaker_notes.id AND "
    "instr(lower(text),lower(?1))>0) ORDER BY updated_at DESC,id DESC";
inline constexpr std::string_view kSaveNoteSql =
    "UPDATE notetaker_notes SET title=COALESCE(?2,title),thoughts=COALESCE(?3,thoughts),"
    "summary=COALESCE(?4,summary),"
    "summary_edited=CASE WHEN ?4 IS NULL THEN summary_edited ELSE 1 END,"
    "summary_status=CASE WHEN ?4 IS NOT NULL THEN 'ready' WHEN summary_status='generating' THEN "
    "CASE WHEN summary='' THEN 'none' ELSE 'stale' END ELSE summary_status END,"
    "edit_revision=edit_revision+1,updated_at=" CORVANE_NOTETAKER_NOW_MS
    " WHERE id=?1 AND edit_revision=?5";
inline constexpr std::string_view kChunkPathsSql =
    "SELECT path FROM notetaker_chunks WHERE note_id=?1";
inline constexpr std::string_view kDeleteNoteSql = "DELETE FROM notetaker_notes WHERE id=?1";
inline constexpr std::string_view kRetireChunksSql =
    "INSERT OR IGNORE INTO notetaker_committed_chunks(id,note_id) SELECT id,note_id FROM "
    "notetaker_chunks WHERE note_id=?1";
inline constexpr std::string_view kDeleteChunkRowsSql =
    "DELETE FROM notetaker_chunks WHERE note_id=?1";
inline constexpr std::string_view kStoreDurationSql =
    "UPDATE notetaker_notes SET duration_ms=MAX(duration_ms,?2) WHERE id=?1";
inline constexpr std::string_view kResetSummariesSql =
    "UPDATE notetaker_notes SET summary_status='failed' WHERE summary_status='generating'";

inline constexpr std::array<std::string_view, 17> kNoteStoreSqlTexts = {
    kNowMsSql,         kLoadNoteSql,          kLoadSegmentsSql,
    kCountChunksSql,   kListPendingChunksSql, kCreateNoteSql,
    kSetLocaleSql,     kSetSummaryStatusSql,  kInsertGapSql,
    kSearchNotesSql,   kSaveNoteSql,          kChunkPathsSql,
    kDeleteNoteSql,    kRetireChunksSql,      kDeleteChunkRowsSql,
    kStoreDurationSql, kResetSummariesSql,
};

}  // namespace corvane::notetaker
