// The database side of meeting chunks: registering a pending chunk, committing a transcribed
// chunk into its note in one transaction, dropping a chunk whose audio is gone, and the two
// checks recovery makes of a chunk found on disk.
//
// Each operation takes the Repository's lock once and never holds it across file work. Every
// database failure is "storage". A committed chunk id is never registered or committed again:
// notetaker_committed_chunks remembers it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "notetaker/records.hpp"
#include "notetaker/store.hpp"
#include "store/repository.hpp"

namespace corvane::notetaker {

// Records the chunk as pending: "storage" when it is not valid or a row with its id holds other
// values, "stale_result" when it was committed already. Registering the same chunk twice is fine.
NotetakerResult<void> register_chunk(const store::Repository& repository,
                                     const PendingNotetakerChunk& chunk);

// What a commit or a drop found of the pending row.
struct ChunkRow {
  std::string note_id;
  std::string path;
};

// In one transaction: the segment (the chunk's id, the row's place and source, `text` trimmed
// of Unicode white space; none when that is empty), the note's transcript revision and duration,
// its summary marked "none" or "stale", the chunk recorded as committed and its row deleted.
// Nothing when the pending row is gone (discarded or committed meanwhile).
NotetakerResult<std::optional<ChunkRow>> commit_chunk(const store::Repository& repository,
                                                      std::string_view chunk_id,
                                                      std::string_view text);

// A pending chunk whose audio is gone: retired like a discarded one (recorded as committed, its
// row deleted), without touching the note. Nothing when the row is gone.
NotetakerResult<std::optional<ChunkRow>> drop_chunk(const store::Repository& repository,
                                                    std::string_view chunk_id);

// A chunk of an existing note that recovery set aside because its audio cannot be read, in one
// transaction: its pending row goes, nothing is recorded as committed (so the chunk can be
// registered again should its files be mended), and the note's transcript gets one gap segment
// over the chunk's span whose text is kUntranscribedAudioText, so that the note itself tells the
// user that part of its audio is missing. Doing it again changes nothing.
NotetakerResult<void> forget_chunk(const store::Repository& repository,
                                   const PendingNotetakerChunk& chunk);

// Whether a pending row names this WAV file.
NotetakerResult<bool> chunk_file_is_pending(const store::Repository& repository,
                                            std::string_view path);

struct ChunkStanding {
  bool note_exists = false;
  bool committed = false;
};
// Whether the chunk's note exists and whether the chunk was committed for it.
NotetakerResult<ChunkStanding> chunk_standing(const store::Repository& repository,
                                              std::string_view chunk_id, std::string_view note_id);

// Whether a note with this id exists.
NotetakerResult<bool> note_exists(const store::Repository& repository, std::string_view note_id);

// ---- SQL texts ----

inline constexpr std::string_view kChunkCommittedSql =
    "SELECT EXISTS(SELECT 1 FROM notetaker_committed_chunks WHERE id=?1)";
inline constexpr std::string_view kInsertChunkSql =
    "INSERT INTO notetaker_chunks(id,note_id,source,start_ms,end_ms,path,locale) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(id) DO NOTHING";
inline constexpr std::string_view kChunkRowMatchesSql =
    "SELECT note_id=?2 AND source=?3 AND start_ms=?4 AND end_ms=?5 AND path=?6 AND locale=?7 "
    "FROM notetaker_chunks WHERE id=?1";
inline constexpr std::string_view kCommitChunkRowSql =
    "SELECT note_id,source,start_ms,end_ms,path FROM notetaker_chunks WHERE id=?1";
inline constexpr std::string_view kInsertSegmentSql =
    "INSERT OR IGNORE INTO notetaker_segments(id,note_id,source,start_ms,end_ms,text) "
    "VALUES(?1,?2,?3,?4,?5,?6)";
inline constexpr std::string_view kCommitNoteSql =
    "UPDATE notetaker_notes SET transcript_revision=transcript_revision+1,"
    "duration_ms=MAX(duration_ms,?2),"
    "summary_status=CASE WHEN summary='' THEN 'none' ELSE 'stale' END,"
    "updated_at=" CORVANE_NOTETAKER_NOW_MS " WHERE id=?1";
inline constexpr std::string_view kRecordCommittedSql =
    "INSERT OR IGNORE INTO notetaker_committed_chunks(id,note_id) VALUES(?1,?2)";
inline constexpr std::string_view kDeleteChunkSql = "DELETE FROM notetaker_chunks WHERE id=?1";
inline constexpr std::string_view kNoteExistsSql =
    "SELECT EXISTS(SELECT 1 FROM notetaker_notes WHERE id=?1)";
inline constexpr std::string_view kChunkCommittedForNoteSql =
    "SELECT EXISTS(SELECT 1 FROM notetaker_committed_chunks WHERE id=?1 AND note_id=?2)";

// The words the note shows for audio that could not be transcribed.
inline constexpr std::string_view kUntranscribedAudioText =
    "Some saved audio could not be transcribed.";
inline constexpr std::string_view kInsertUntranscribedGapSql =
    "INSERT INTO notetaker_segments(id,note_id,source,start_ms,end_ms,text) "
    "SELECT ?1,?2,'gap',?3,?4,?5 WHERE NOT EXISTS(SELECT 1 FROM notetaker_segments "
    "WHERE note_id=?2 AND source='gap' AND start_ms=?3 AND end_ms=?4 AND text=?5)";

inline constexpr std::string_view kChunkFilePendingSql =
    "SELECT EXISTS(SELECT 1 FROM notetaker_chunks WHERE path=?1)";

inline constexpr std::array<std::string_view, 12> kChunkStoreSqlTexts = {
    kChunkCommittedSql,        kInsertChunkSql,      kChunkRowMatchesSql,
    kCommitChunkRowSql,        kInsertSegmentSql,    kCommitNoteSql,
    kRecordCommittedSql,       kDeleteChunkSql,      kNoteExistsSql,
    kChunkCommittedForNoteSql, kChunkFilePendingSql, kInsertUntranscribedGapSql,
};

}  // namespace corvane::notetaker
