/*
 * Runs the note store's SQL and turns rows into records. Each function hands a lambda to
 * with_connection; inside it errors stay StoreResult, and row readers, query_each callbacks and
 * the lambda pass the first one outward. At the outer edge it becomes a NotetakerError, through
 * as_storage or by hand. Row readers take columns by position, so a SELECT list and its reader
 * have to change together, as do the ?N numbers of a statement and the order of its bound values.
 */
#include "notetaker/store.hpp"

#include <utility>

#include "base/uuid.hpp"

namespace corvane::notetaker {

using store::Connection;
using store::sql_int;
using store::sql_optional_text;
using store::sql_text;
using store::Statement;
using store::StoreResult;

namespace {

// Every failure of the database layer is "storage" to the note-taker.
template <class T>
NotetakerResult<T> as_storage(StoreResult<T>&& result) {
  if (!result) return unexpected(NotetakerError::storage);
  // A void result holds no value to move, so that case must not compile the dereference below.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A source name that parse_source does not know is an error and not a default, so a single such
// row fails the whole load or listing it belongs to.
StoreResult<NotetakerSource> column_source(const Statement& row, int i) {
  auto text = row.column_text(i);
  if (!text) return unexpected(text.error());
  auto source = parse_source(*text);
  if (!source) return unexpected(LocalStoreError::sql(0, "unknown segment source: " + *text));
  return *source;
}

// The note row of kLoadNoteSql, without its segments and chunk count.
StoreResult<NotetakerNote> read_note_row(const Statement& row) {
  NotetakerNote note;
  bool ok = true;
  // Placeholder: take overwrites it in the same step that clears ok, and it is returned only when
  // ok is false. That matters because load_note reads a no-rows error as a missing note.
  LocalStoreError failure = LocalStoreError::no_rows();
  // Takes one column into `out`, keeping the first failure.
  auto take = [&](auto result, auto& out) {
    // Arguments are evaluated before the call, so later columns are still read after a failure;
    // their results are dropped here.
    if (!ok) return;
    if (!result) {
      ok = false;
      failure = result.error();
      return;
    }
    out = std::move(*result);
  };
  std::int64_t edited = 0;
  std::string status_text;
  take(row.column_text(0), note.id);
  take(row.column_text(1), note.title);
  take(row.column_text(2), note.thoughts);
  take(row.column_text(3), note.summary);
  take(row.column_int64(4), edited);
  take(row.column_text(5), status_text);
  take(row.column_int64(6), note.created_at);
  take(row.column_int64(7), note.updated_at);
  take(row.column_uint64(8), note.duration_ms);
  take(row.column_int64(9), note.revision);
  take(row.column_text(10), note.locale);
  // Has to come before the status is parsed: after a failed column status_text may never have been
  // filled, and the parse would report an unknown status in place of the real failure.
  if (!ok) return unexpected(failure);
  auto status = parse_summary_status(status_text);
  if (!status) return unexpected(LocalStoreError::sql(0, "unknown summary status: " + status_text));
  note.summary_edited = edited != 0;
  note.summary_status = *status;
  return note;
}

}  // namespace

StoreResult<NotetakerSegment> read_segment_row(const Statement& row) {
  auto id = row.column_text(0);
  if (!id) return unexpected(id.error());
  auto source = column_source(row, 1);
  if (!source) return unexpected(source.error());
  auto start = row.column_uint64(2);
  if (!start) return unexpected(start.error());
  auto end = row.column_uint64(3);
  if (!end) return unexpected(end.error());
  auto text = row.column_text(4);
  if (!text) return unexpected(text.error());
  return NotetakerSegment{std::move(*id), *source, *start, *end, std::move(*text)};
}

// note_id sits at index 1 here, so source and the times come one place later than in
// read_segment_row.
StoreResult<PendingNotetakerChunk> read_pending_chunk_row(const Statement& row) {
  PendingNotetakerChunk chunk;
  auto id = row.column_text(0);
  if (!id) return unexpected(id.error());
  auto note_id = row.column_text(1);
  if (!note_id) return unexpected(note_id.error());
  auto source = column_source(row, 2);
  if (!source) return unexpected(source.error());
  auto start = row.column_uint64(3);
  if (!start) return unexpected(start.error());
  auto end = row.column_uint64(4);
  if (!end) return unexpected(end.error());
  auto path = row.column_text(5);
  if (!path) return unexpected(path.error());
  auto locale = row.column_text(6);
  if (!locale) return unexpected(locale.error());
  return PendingNotetakerChunk{std::move(*id), std::move(*note_id), *source,           *start,
                               *end,           std::move(*path),    std::move(*locale)};
}

// Runs three queries under one hold of the connection lock, so no other user of the repository can
// change the note between them. A failure in any of them gives up the whole note.
NotetakerResult<NotetakerNote> load_note(const store::Repository& repository,
                                         std::string_view note_id) {
  auto loaded = repository.with_connection([&](Connection& c) -> StoreResult<NotetakerNote> {
    auto note = c.query_row(kLoadNoteSql, {sql_text(note_id)}, read_note_row);
    if (!note) return note;
    auto segments = c.query_each(kLoadSegmentsSql, {sql_text(note_id)},
                                 [&](Statement& row) -> StoreResult<void> {
                                   auto segment = read_segment_row(row);
                                   if (!segment) return unexpected(segment.error());
                                   note->segments.push_back(std::move(*segment));
                                   return {};
                                 });
    if (!segments) return unexpected(segments.error());
    // COUNT(*) answers one row even for a note without chunks, so that case gives 0 and not a
    // no-rows error, which would read as not_found below.
    auto count = c.query_row(kCountChunksSql, {sql_text(note_id)},
                             [](Statement& row) { return row.column_uint64(0); });
    if (!count) return unexpected(count.error());
    note->pending_audio_chunks = static_cast<std::uint32_t>(*count);
    return note;
  });
  if (!loaded) {
    return unexpected(loaded.error().is_no_rows() ? NotetakerError::not_found
                                                  : NotetakerError::storage);
  }
  return std::move(*loaded);
}

NotetakerResult<std::vector<PendingNotetakerChunk>> list_pending_chunks(
    const store::Repository& repository, std::string_view note_id) {
  return as_storage(repository.with_connection(
      [&](Connection& c) -> StoreResult<std::vector<PendingNotetakerChunk>> {
        std::vector<PendingNotetakerChunk> chunks;
        auto each = c.query_each(kListPendingChunksSql, {sql_text(note_id)},
                                 [&](Statement& row) -> StoreResult<void> {
                                   auto chunk = read_pending_chunk_row(row);
                                   if (!chunk) return unexpected(chunk.error());
                                   chunks.push_back(std::move(*chunk));
                                   return {};
                                 });
        if (!each) return unexpected(each.error());
        return chunks;
      }));
}

// Inserts and reads back under two separate holds of the lock. If load_note fails, its error is
// returned though the row is already inserted.
NotetakerResult<NotetakerNote> create_note(const store::Repository& repository) {
  const std::string id = uuid::new_v7();
  auto inserted = repository.with_connection([&](Connection& c) -> StoreResult<void> {
    auto rows = c.execute_statement(kCreateNoteSql, {sql_text(id)});
    if (!rows) return unexpected(rows.error());
    return {};
  });
  if (!inserted) return unexpected(NotetakerError::storage);
  return load_note(repository, id);
}

namespace {

// Shared path for writes whose row count does not matter: the count is dropped. save_note needs it
// and therefore runs its statement itself.
NotetakerResult<void> execute_write(const store::Repository& repository, std::string_view sql,
                                    const std::vector<store::SqlValue>& params) {
  return as_storage(repository.with_connection([&](Connection& c) -> StoreResult<void> {
    auto rows = c.execute_statement(sql, params);
    if (!rows) return unexpected(rows.error());
    return {};
  }));
}

}  // namespace

NotetakerResult<void> set_note_locale(const store::Repository& repository, std::string_view note_id,
                                      std::string_view locale) {
  return execute_write(repository, kSetLocaleSql, {sql_text(note_id), sql_text(locale)});
}

// Writes "stale" whatever the row holds: the statement tests neither the summary text nor a
// revision, so that decision is up to the caller.
NotetakerResult<void> set_summary_status(const store::Repository& repository,
                                         std::string_view note_id) {
  return execute_write(
      repository, kSetSummaryStatusSql,
      {sql_text(note_id), sql_text(summary_status_name(NotetakerSummaryStatus::stale))});
}

// The offset is bound once and used as ?3 for both times: 90000 gives a segment from 90000 to
// 90000. Its source "gap" is what SummaryTranscript::add looks for.
NotetakerResult<void> insert_gap_segment(const store::Repository& repository,
                                         std::string_view note_id, std::uint64_t offset_ms) {
  const std::string id = uuid::new_v7();
  return execute_write(
      repository, kInsertGapSql,
      {sql_text(id), sql_text(note_id), sql_int(static_cast<std::int64_t>(offset_ms))});
}

NotetakerResult<std::vector<std::string>> search_note_ids(const store::Repository& repository,
                                                          std::string_view query) {
  return as_storage(
      repository.with_connection([&](Connection& c) -> StoreResult<std::vector<std::string>> {
        std::vector<std::string> ids;
        // instr compares literally, so % and _ in the query are ordinary characters: "50%" finds
        // only text with those three characters in a row.
        auto each = c.query_each(kSearchNotesSql, {sql_text(query)},
                                 [&](Statement& row) -> StoreResult<void> {
                                   auto id = row.column_text(0);
                                   if (!id) return unexpected(id.error());
                                   ids.push_back(std::move(*id));
                                   return {};
                                 });
        if (!each) return unexpected(each.error());
        return ids;
      }));
}

// With revision 4 stored, a save expecting 4 answers 1 and leaves 5; a second save still expecting
// 4 answers 0. Zero is a successful result and also covers a missing note, so the caller has to
// look at the number. An empty string is not null to COALESCE and replaces the stored text.
NotetakerResult<std::int64_t> save_note(const store::Repository& repository,
                                        std::string_view note_id,
                                        const std::optional<std::string>& title,
                                        const std::optional<std::string>& thoughts,
                                        const std::optional<std::string>& summary,
                                        std::int64_t expected_revision) {
  return as_storage(repository.with_connection([&](Connection& c) {
    return c.execute_statement(
        kSaveNoteSql, {sql_text(note_id), sql_optional_text(title), sql_optional_text(thoughts),
                       sql_optional_text(summary), sql_int(expected_revision)});
  }));
}

NotetakerResult<std::vector<std::string>> delete_note_rows(const store::Repository& repository,
                                                           std::string_view note_id,
                                                           DeleteMode mode) {
  return as_storage(
      repository.with_connection([&](Connection& c) -> StoreResult<std::vector<std::string>> {
        return c.transaction([&](Connection& t) -> StoreResult<std::vector<std::string>> {
          std::vector<std::string> paths;
          // Paths are collected first because both branches below remove the rows that hold them.
          auto each = t.query_each(kChunkPathsSql, {sql_text(note_id)},
                                   [&](Statement& row) -> StoreResult<void> {
                                     auto path = row.column_text(0);
                                     if (!path) return unexpected(path.error());
                                     paths.push_back(std::move(*path));
                                     return {};
                                   });
          if (!each) return unexpected(each.error());
          if (mode == DeleteMode::delete_note) {
            if (auto d = t.execute_statement(kDeleteNoteSql, {sql_text(note_id)}); !d) {
              return unexpected(d.error());
            }
          } else {
            // Copies the ids out of notetaker_chunks, so it must run before the rows are deleted;
            // the other way round it would find nothing to copy. OR IGNORE lets an id that is
            // already recorded pass.
            if (auto r = t.execute_statement(kRetireChunksSql, {sql_text(note_id)}); !r) {
              return unexpected(r.error());
            }
            if (auto d = t.execute_statement(kDeleteChunkRowsSql, {sql_text(note_id)}); !d) {
              return unexpected(d.error());
            }
          }
          // The names get out only when the statements succeeded, so a failed deletion gives the
          // caller no files to remove.
          return paths;
        });
      }));
}

// With 60000 stored, 45000 changes nothing and 75000 is written, so calls may arrive in any order.
NotetakerResult<void> store_duration(const store::Repository& repository, std::string_view note_id,
                                     std::uint64_t duration_ms) {
  return execute_write(repository, kStoreDurationSql,
                       {sql_text(note_id), sql_int(static_cast<std::int64_t>(duration_ms))});
}

// Touches every note that is "generating", so it belongs before the first start_summary of the
// process; later it would mark a running summary as failed. A failed note can be requested again,
// since read_summary_source does not look at the status.
NotetakerResult<void> reset_interrupted_summaries(const store::Repository& repository) {
  return as_storage(repository.with_connection(
      [](Connection& c) { return c.execute_plain(kResetSummariesSql); }));
}

}  // namespace corvane::notetaker
