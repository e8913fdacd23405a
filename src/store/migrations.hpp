// The database schema: ten forward-only migrations tracked by PRAGMA user_version, and the
// one-time backfill of the dictation statistics that runs right after them.
//
// Migrations run in one deferred transaction: either the database reaches the latest version or
// it keeps the version and the contents it had. A database written by a newer build (a version
// above the latest) or with a negative version is refused without running anything. Both
// functions take the connection before the Repository is shared (setup, main thread), or under
// its lock.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "store/repository.hpp"

namespace corvane::store {

// The SQL of each migration, in order; migration N is kMigrations[N - 1]. Each is one batch of
// statements of trusted text. Never edit a migration that has shipped: add one.
extern const std::array<std::string_view, 10> kMigrations;

// The schema version of a fully migrated database.
inline constexpr std::int64_t kSchemaVersion = 10;

// Reads PRAGMA user_version.
StoreResult<std::int64_t> read_schema_version(Connection& connection);

// Brings the database from its version v to migrations.size() by running migrations v+1.. in
// one transaction and then setting user_version. Any failure rolls everything back and is
// LocalStoreError Migration; so is a version above migrations.size() or below 0, with nothing
// run. Setup passes kMigrations; tests pass a prefix of it or a list with a failing step.
StoreResult<void> apply_migrations(Connection& connection,
                                   std::span<const std::string_view> migrations = kMigrations);

// Fills the statistics row from the dictations present when it is still marked not backfilled:
// the number of dictations, their words and their total duration, and the local calendar day of
// every dictation into dictation_activity_days (local means the process's time zone, TZ). Sets
// backfilled to 1 in the same transaction. A missing statistics row or any failure is
// LocalStoreError Sql, with nothing changed, so the next start tries again.
StoreResult<void> backfill_statistics(Connection& connection);

// The SQL texts that the two functions above prepare, for the test that prepares every store's
// texts against the linked SQLite.
inline constexpr std::string_view kReadSchemaVersionSql = "PRAGMA user_version";
inline constexpr std::string_view kReadBackfilledSql =
    "SELECT backfilled FROM dictation_stats WHERE id = 1";
inline constexpr std::string_view kCountDictationsSql =
    "SELECT COUNT(*), COALESCE(SUM(duration_ms), 0) FROM dictations";
inline constexpr std::string_view kSelectTranscriptsSql = "SELECT transcript FROM dictations";
inline constexpr std::string_view kBackfillActivityDaysSql =
    "INSERT OR IGNORE INTO dictation_activity_days (activity_date) "
    "SELECT DISTINCT date(created_at_utc, 'localtime') FROM dictations";
inline constexpr std::string_view kWriteBackfilledStatsSql =
    "UPDATE dictation_stats SET total_dictations = ?1, total_words = ?2, "
    "total_duration_ms = ?3, backfilled = 1 WHERE id = 1";
inline constexpr std::array<std::string_view, 6> kMigrationSqlTexts = {
    kReadSchemaVersionSql, kReadBackfilledSql,       kCountDictationsSql,
    kSelectTranscriptsSql, kBackfillActivityDaysSql, kWriteBackfilledStatsSql,
};

}  // namespace corvane::store
