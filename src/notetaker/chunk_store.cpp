/*
 * Takes a meeting chunk through its database life: register_chunk inserts a pending row, and the
 * row later becomes a transcript segment, is retired without one, or gives way to a gap segment.
 * Commit and drop share pending_row and retire, each inside one transaction, so whichever comes
 * second finds no row and returns an empty optional. Inside the connection callbacks errors are
 * StoreResult; on the way out they become "storage". No files are touched here: commit and drop
 * hand back the row's path so that the caller can remove them afterwards.
 */
#include "notetaker/chunk_store.hpp"

#include <utility>

#include "base/uuid.hpp"
#include "notetaker/chunk_files.hpp"
#include "unicode/white_space.hpp"

namespace corvane::notetaker {

using store::Connection;
using store::sql_int;
using store::sql_text;
using store::SqlValue;
using store::Statement;
using store::StoreResult;

namespace {

// Needs a query that yields a row. The EXISTS texts do so whatever they match, but
// kChunkRowMatchesSql has none for an unknown id, and that arrives as an error, not as false.
StoreResult<bool> query_flag(Connection& c, std::string_view sql,
                             const std::vector<SqlValue>& params) {
  return c.query_row(sql, params, [](Statement& row) { return row.column_bool(0); });
}

// Drops the detail of the database error. The value is moved out, since `result` is an lvalue once
// it has a name.
template <class T>
NotetakerResult<T> as_storage(StoreResult<T>&& result) {
  if (!result) return unexpected(NotetakerError::storage);
  return std::move(*result);
}

// The row as a commit needs it; only the ChunkRow part leaves this file.
struct CommitRow {
  ChunkRow row;
  NotetakerSource source;
  std::uint64_t start_ms;
  std::uint64_t end_ms;
};

// The pending row, or nothing when it is gone.
StoreResult<std::optional<CommitRow>> pending_row(Connection& c, std::string_view chunk_id) {
  // The column numbers follow the select list of kCommitChunkRowSql, from note_id at 0 to path at
  // 4, so the two must change together.
  auto row = c.query_row(
      kCommitChunkRowSql, {sql_text(chunk_id)}, [](Statement& s) -> StoreResult<CommitRow> {
        auto note_id = s.column_text(0);
        if (!note_id) return unexpected(note_id.error());
        auto source_text = s.column_text(1);
        if (!source_text) return unexpected(source_text.error());
        auto source = parse_source(*source_text);
        // An unknown source is an error rather than a missing row, so a commit fails instead of
        // taking the chunk for discarded.
        if (!source) return unexpected(LocalStoreError::sql(0, "chunk source"));
        auto start = s.column_uint64(2);
        if (!start) return unexpected(start.error());
        auto end = s.column_uint64(3);
        if (!end) return unexpected(end.error());
        auto path = s.column_text(4);
        if (!path) return unexpected(path.error());
        return CommitRow{{std::move(*note_id), std::move(*path)}, *source, *start, *end};
      });
  if (!row) {
    // A missing row is an ordinary answer here, kept apart from a failed query.
    if (row.error().is_no_rows()) return std::optional<CommitRow>();
    return unexpected(row.error());
  }
  return std::optional<CommitRow>(std::move(*row));
}

// Must run in the caller's transaction. With the row deleted but the id not recorded,
// register_chunk would accept the chunk again; with the id recorded but the row kept, the chunk
// would still count as pending.
StoreResult<void> retire(Connection& t, std::string_view chunk_id, std::string_view note_id) {
  if (auto r = t.execute_statement(kRecordCommittedSql, {sql_text(chunk_id), sql_text(note_id)});
      !r) {
    return unexpected(r.error());
  }
  if (auto d = t.execute_statement(kDeleteChunkSql, {sql_text(chunk_id)}); !d) {
    return unexpected(d.error());
  }
  return {};
}

}  // namespace

NotetakerResult<void> register_chunk(const store::Repository& repository,
                                     const PendingNotetakerChunk& k) {
  // The check also bounds the times by INT64_MAX, which keeps the casts to signed integers below
  // exact.
  if (!pending_chunk_is_valid(k)) return unexpected(NotetakerError::storage);
  // Two results are nested: the outer one is a database failure, the inner one the verdict on the
  // chunk. This lets "stale_result" through without being turned into "storage".
  auto outcome =
      repository.with_connection([&](Connection& c) -> StoreResult<NotetakerResult<void>> {
        // Must come before the insert: a committed chunk has no row left to conflict with, so the
        // insert would make it pending again.
        auto committed = query_flag(c, kChunkCommittedSql, {sql_text(k.id)});
        if (!committed) return unexpected(committed.error());
        if (*committed) return NotetakerResult<void>(unexpected(NotetakerError::stale_result));
        // Bound as ?1 to ?7 by both the insert and the comparison, so the order has to suit both
        // statements.
        const std::vector<SqlValue> values = {sql_text(k.id),
                                              sql_text(k.note_id),
                                              sql_text(source_name(k.source)),
                                              sql_int(static_cast<std::int64_t>(k.start_ms)),
                                              sql_int(static_cast<std::int64_t>(k.end_ms)),
                                              sql_text(k.path),
                                              sql_text(k.locale)};
        if (auto inserted = c.execute_statement(kInsertChunkSql, values); !inserted) {
          return unexpected(inserted.error());
        }
        // The insert also succeeds when it leaves an existing row alone, so the stored values are
        // compared. The same chunk again matches; the same id with end_ms 9000 where the row holds
        // 8000 does not.
        auto same = query_flag(c, kChunkRowMatchesSql, values);
        if (!same) return unexpected(same.error());
        if (!*same) return NotetakerResult<void>(unexpected(NotetakerError::storage));
        return NotetakerResult<void>();
      });
  if (!outcome) return unexpected(NotetakerError::storage);
  return *outcome;
}

NotetakerResult<std::optional<ChunkRow>> commit_chunk(const store::Repository& repository,
                                                      std::string_view chunk_id,
                                                      std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  return as_storage(repository.with_connection([&](Connection& c) {
    return c.transaction([&](Connection& t) -> StoreResult<std::optional<ChunkRow>> {
      auto found = pending_row(t, chunk_id);
      if (!found) return unexpected(found.error());
      if (!*found) return std::optional<ChunkRow>();
      const CommitRow& row = **found;
      // Silence adds no segment, yet the note is updated and the chunk retired below, so its time
      // counts and it is not left pending.
      if (!trimmed.empty()) {
        auto segment = t.execute_statement(
            kInsertSegmentSql,
            {sql_text(chunk_id), sql_text(row.row.note_id), sql_text(source_name(row.source)),
             sql_int(static_cast<std::int64_t>(row.start_ms)),
             sql_int(static_cast<std::int64_t>(row.end_ms)), sql_text(trimmed)});
        if (!segment) return unexpected(segment.error());
      }
      // Chunks may commit in any order: with a duration of 30000, a chunk ending at 15000 leaves
      // it at 30000, while one ending at 45000 raises it.
      auto note = t.execute_statement(
          kCommitNoteSql,
          {sql_text(row.row.note_id), sql_int(static_cast<std::int64_t>(row.end_ms))});
      if (!note) return unexpected(note.error());
      if (auto r = retire(t, chunk_id, row.row.note_id); !r) return unexpected(r.error());
      return std::optional<ChunkRow>(row.row);
    });
  }));
}

NotetakerResult<std::optional<ChunkRow>> drop_chunk(const store::Repository& repository,
                                                    std::string_view chunk_id) {
  return as_storage(repository.with_connection([&](Connection& c) {
    return c.transaction([&](Connection& t) -> StoreResult<std::optional<ChunkRow>> {
      auto found = pending_row(t, chunk_id);
      if (!found) return unexpected(found.error());
      if (!*found) return std::optional<ChunkRow>();
      // The same retirement as after a commit, so a later register_chunk with this id gets
      // "stale_result".
      if (auto r = retire(t, chunk_id, (*found)->row.note_id); !r) return unexpected(r.error());
      return std::optional<ChunkRow>((*found)->row);
    });
  }));
}

NotetakerResult<void> forget_chunk(const store::Repository& repository,
                                   const PendingNotetakerChunk& chunk) {
  // The gap gets an id of its own. Under the chunk's id it would stand in the way of the chunk's
  // later segment, whose insert is ignored on a conflict, and the text would be lost.
  const std::string gap_id = uuid::new_v7();
  auto done = repository.with_connection([&](Connection& c) {
    return c.transaction([&](Connection& t) -> StoreResult<void> {
      // Succeeds with no row to delete as well; the gap's note and span come from the argument,
      // not from the row.
      if (auto d = t.execute_statement(kDeleteChunkSql, {sql_text(chunk.id)}); !d) {
        return unexpected(d.error());
      }
      // Since gap_id is new on each call, repeats are recognised by note, span and text instead.
      auto gap = t.execute_statement(
          kInsertUntranscribedGapSql,
          {sql_text(gap_id), sql_text(chunk.note_id),
           sql_int(static_cast<std::int64_t>(chunk.start_ms)),
           sql_int(static_cast<std::int64_t>(chunk.end_ms)), sql_text(kUntranscribedAudioText)});
      if (!gap) return unexpected(gap.error());
      return {};
    });
  });
  if (!done) return unexpected(NotetakerError::storage);
  return {};
}

NotetakerResult<bool> chunk_file_is_pending(const store::Repository& repository,
                                            std::string_view path) {
  // Rows hold the bare file name, such as id + ".wav", so a path with its directory would not
  // match.
  return as_storage(repository.with_connection(
      [&](Connection& c) { return query_flag(c, kChunkFilePendingSql, {sql_text(path)}); }));
}

NotetakerResult<ChunkStanding> chunk_standing(const store::Repository& repository,
                                              std::string_view chunk_id, std::string_view note_id) {
  // Both questions are asked under one hold of the lock. A chunk committed for a different note
  // counts as not committed here.
  return as_storage(repository.with_connection([&](Connection& c) -> StoreResult<ChunkStanding> {
    auto exists = query_flag(c, kNoteExistsSql, {sql_text(note_id)});
    if (!exists) return unexpected(exists.error());
    auto committed =
        query_flag(c, kChunkCommittedForNoteSql, {sql_text(chunk_id), sql_text(note_id)});
    if (!committed) return unexpected(committed.error());
    return ChunkStanding{*exists, *committed};
  }));
}

NotetakerResult<bool> note_exists(const store::Repository& repository, std::string_view note_id) {
  return as_storage(repository.with_connection(
      [&](Connection& c) { return query_flag(c, kNoteExistsSql, {sql_text(note_id)}); }));
}

}  // namespace corvane::notetaker
