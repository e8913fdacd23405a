// The dictation history store: every finished dictation as one row of `dictations`, mirrored
// into the full-text index `dictations_fts`, cumulative totals in the single row of
// `dictation_stats`, and the local calendar days with activity in `dictation_activity_days`.
//
// The index is kept in step by hand (the schema has no triggers): an entry is added right after
// its row and removed right before it, while FTS5 can still read the row's transcript. At most
// HISTORY_RETENTION_LIMIT rows are kept; saving one more prunes the oldest (by created_at_utc,
// then id) with its index entry and retained recording. Totals and activity days survive pruning
// and single deletions; only deleting the whole history resets them.
//
// Every operation holds the repository's connection lock for its whole length and releases it
// before any file of the retained recordings is touched and before "history://changed" is sent.
// Safe to call from any thread; operations serialise on the connection lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "error.hpp"
#include "history/records.hpp"
#include "store/repository.hpp"

namespace corvane::history {

// Sends "history://changed" (payload null) to every window. Provided by whoever holds the
// application; a failure to send is the emitter's to swallow.
using HistoryChangedEmitter = std::function<void()>;

// Saves one dictation: row, index entry, totals, activity day and pruning in one transaction,
// then removes the pruned rows' recordings (failures ignored) and releases the dictation's own
// retained recording whatever the outcome (kept when the row now points at it, deleted
// otherwise). Any failure of the transaction answers disk_full when the disk is full, otherwise
// database_unavailable, and changes nothing.
expected<void, ErrorCode> persist_dictation(const store::Repository& repository,
                                            const NewDictation& dictation);

// The body of "search_history": search_dictations with the limit clamped to HISTORY_PAGE_LIMIT;
// every failure is database_unavailable.
expected<std::vector<DictationRecord>, ErrorCode> search_history(
    const store::Repository& repository, std::string_view query, std::uint32_t limit,
    std::uint32_t offset);

// Newest first (created_at_utc, then id, both descending). A query of only white space lists all
// dictations; otherwise every searchable word must prefix-match a word of the transcript, with
// case and diacritics folded (see search_query.hpp).
store::StoreResult<std::vector<DictationRecord>> search_dictations(
    const store::Repository& repository, std::string_view query, std::uint32_t limit,
    std::uint32_t offset);

// The row with that id; nothing when there is none.
store::StoreResult<std::optional<DictationRecord>> get_dictation(
    const store::Repository& repository, std::string_view id);

// The body of "get_dictation": get_dictation with every failure as database_unavailable.
expected<std::optional<DictationRecord>, ErrorCode> get_dictation_command(
    const store::Repository& repository, std::string_view id);

// Reads the eleven record columns of the current row, in DictationRecord order. A column of the
// wrong type or a negative duration_ms is an Sql error.
store::StoreResult<DictationRecord> dictation_from_row(const store::Statement& row);

// Records the local calendar date (the database's 'localtime') of a UTC time as a day with
// activity; a day already recorded stays as it is. Takes the locked connection.
store::StoreResult<void> record_activity_day(store::Connection& connection,
                                             std::string_view created_at_utc);

// The body of "get_history_stats": totals, words per minute and the current streak in days,
// read under one lock without a transaction. Every failure, including a missing statistics row,
// is database_unavailable.
expected<HistoryStats, ErrorCode> get_history_stats(const store::Repository& repository);

// Words per minute rounded half up: (words * 60000 + duration / 2) / duration in 128-bit
// arithmetic; 0 for no duration, 4294967295 when the quotient does not fit in 32 bits.
std::uint32_t average_words_per_minute(std::uint64_t total_words, std::uint64_t total_duration_ms);

// The body of "delete_dictation": removes the row and its index entry, then its retained file
// when it has one, and sends "history://changed". An unknown id runs the orphan sweep instead
// and still sends the event. A failure answers database_unavailable and sends nothing.
expected<void, ErrorCode> delete_dictation(const store::Repository& repository, std::string_view id,
                                           const HistoryChangedEmitter& emit_history_changed);

// The body of "delete_all_dictations": removes every row, index entry and activity day and
// zeroes the totals (the backfill flag stays set) in one transaction, then the retained files
// and the orphan sweep, then sends "history://changed". A failure answers database_unavailable
// and sends nothing.
expected<void, ErrorCode> delete_all_dictations(const store::Repository& repository,
                                                const HistoryChangedEmitter& emit_history_changed);

// The command bodies of "delete_dictation" and "delete_all_dictations": the deletions above,
// sending "history://changed" through the application's event emitter.
expected<void, ErrorCode> delete_dictation_command(app_context::AppHandle& app,
                                                   const store::Repository& repository,
                                                   std::string_view id);
expected<void, ErrorCode> delete_all_dictations_command(app_context::AppHandle& app,
                                                        const store::Repository& repository);

}  // namespace corvane::history
