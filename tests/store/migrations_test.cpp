/*
 * Drives apply_migrations over real SQLite files and checks that a database either reaches the
 * latest version or stays exactly as it was. Opening a repository leaves the schema alone, so
 * every test calls apply_migrations itself, after bringing the file to its starting state with
 * plain SQL, a fixture script or a shortened migration list. The outcome is then read back through
 * the same connection as user_version, a dump of sqlite_master and row counts. The golden schema
 * test also needs the sqlite3 shell to be runnable, because it compares that program's output with
 * a fixture file.
 */
#include "store/migrations.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "store/repository.hpp"

namespace corvane::store {
namespace {

using corvane::testing::TempDir;

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a command and answers its standard output.
std::string run_capture(const std::string& command) {
  std::string out;
  // popen hands the text to the shell, so a caller has to quote its own paths. Standard error is
  // not captured.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  // Appending by the count that fread answers keeps zero bytes and a short last block intact.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// GoogleTest builds a new fixture for each test, so each has its own directory. dir_ goes away
// after the test body has ended, by which time the body's local repositories are already closed.
class MigrationsTest : public ::testing::Test {
 protected:
  Repository open() {
    auto r = Repository::open(dir_ / "db.sqlite3", dir_.path());
    EXPECT_TRUE(r) << r.error().debug();
    return std::move(*r);
  }
  // A failed read is recorded as a test failure and answered as -1, so the caller's comparison
  // still has a number to work with.
  std::int64_t version(const Repository& repo) {
    auto v = repo.with_connection([](Connection& c) { return read_schema_version(c); });
    EXPECT_TRUE(v);
    return v ? *v : -1;
  }
  // The schema as SQLite keeps it, the full-text shadow tables included.
  std::string schema_rows(const Repository& repo) {
    std::string out;
    auto r = repo.with_connection([&](Connection& c) {
      // Sorting by name makes two dumps comparable even when the objects were created in a
      // different order.
      return c.query_each("SELECT type, name, sql FROM sqlite_master ORDER BY name", {},
                          [&](Statement& s) -> StoreResult<void> {
                            // SQLite stores a NULL sql for the indexes it makes itself for UNIQUE
                            // and PRIMARY KEY constraints, hence the optional read. Type and name
                            // are always set.
                            out += *s.column_text(0) + " " + *s.column_text(1) + " " +
                                   s.column_optional_text(2)->value_or("") + "\n";
                            return {};
                          });
    });
    EXPECT_TRUE(r);
    return out;
  }
  StoreResult<std::int64_t> count(const Repository& repo, const std::string& sql) {
    return repo.with_connection([&](Connection& c) {
      return c.query_row(sql, {}, [](Statement& s) { return s.column_int64(0); });
    });
  }
  // Takes a whole script, not just one statement. ASSERT_TRUE ends only this helper on failure;
  // the calling test goes on.
  void exec(const Repository& repo, std::string_view sql) {
    auto r = repo.with_connection([&](Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(r) << r.error().debug();
  }

  TempDir dir_;
};

TEST_F(MigrationsTest, NewDatabaseReachesTheLatestVersionAndMatchesTheGoldenSchema) {
  {
    // The block closes the repository before the shell opens the same file.
    Repository repo = open();
    EXPECT_EQ(version(repo), 0);
    auto m = repo.with_connection([](Connection& c) { return apply_migrations(c); });
    ASSERT_TRUE(m) << m.error().debug();
    EXPECT_EQ(version(repo), kSchemaVersion);
    // Migrating also has to leave one statistics row, with id 1 and not yet backfilled.
    EXPECT_EQ(*count(repo, "SELECT COUNT(*) FROM dictation_stats WHERE id = 1 AND backfilled = 0"),
              1);
  }
  // The golden file is exactly what the sqlite3 shell prints for ".schema".
  std::string shell = run_capture("sqlite3 '" + (dir_ / "db.sqlite3").string() + "' .schema");
  // A migration that changes the schema needs this golden file brought up to date as well.
  EXPECT_EQ(shell, read_file(std::filesystem::path(CORVANE_FIXTURES_DIR) / "store/schema.sql"));
}

TEST_F(MigrationsTest, CurrentDatabaseRunsNothing) {
  Repository repo = open();
  ASSERT_TRUE(repo.with_connection([](Connection& c) { return apply_migrations(c); }));
  std::string before = schema_rows(repo);
  // Were any migration run again, its CREATE TABLE would fail on the existing tables.
  auto again = repo.with_connection([](Connection& c) { return apply_migrations(c); });
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(schema_rows(repo), before);
}

TEST_F(MigrationsTest, VersionOneFixtureKeepsItsRows) {
  Repository repo = open();
  exec(repo, read_file(std::filesystem::path(CORVANE_FIXTURES_DIR) / "store/version1.sql"));
  // The script has to set user_version itself, since that number decides which migrations still
  // run: from 1, the run begins with migration 2.
  ASSERT_EQ(version(repo), 1);
  auto m = repo.with_connection([](Connection& c) { return apply_migrations(c); });
  ASSERT_TRUE(m) << m.error().debug();
  // Written as a number, not as kSchemaVersion. A new migration means raising it here and in the
  // retry check further down, and raising the 11 in the test of refused versions.
  EXPECT_EQ(version(repo), 10);

  // Rows are copied out so that they can be checked after the query has finished. recognized_null
  // is computed in SQL and is true only when both recognized_text and normalized_recognized are
  // NULL.
  struct Entry {
    std::string id, kind, preferred, normalized, locale, source, created, updated;
    std::int64_t enabled, applied;
    bool recognized_null, last_applied_null;
  };
  std::vector<Entry> entries;
  auto r = repo.with_connection([&](Connection& c) {
    return c.query_each(
        "SELECT id, kind, preferred_text, normalized_preferred, locale, source, created_at_utc, "
        "updated_at_utc, enabled, applied_count, recognized_text IS NULL AND "
        "normalized_recognized IS NULL, last_applied_at_utc IS NULL FROM dictionary_entries "
        "ORDER BY id",
        {}, [&](Statement& s) -> StoreResult<void> {
          // Values are matched by position, so the SELECT list, these reads and the members of
          // Entry must keep one order: columns 0 to 7 are texts, 8 and 9 integers, 10 and 11
          // flags.
          entries.push_back({*s.column_text(0), *s.column_text(1), *s.column_text(2),
                             *s.column_text(3), *s.column_text(4), *s.column_text(5),
                             *s.column_text(6), *s.column_text(7), *s.column_int64(8),
                             *s.column_int64(9), *s.column_bool(10), *s.column_bool(11)});
          return {};
        });
  });
  ASSERT_TRUE(r);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "0190a1b2-0000-7000-8000-000000000001");
  EXPECT_EQ(entries[0].preferred, "Kubernetes");
  EXPECT_EQ(entries[0].normalized, "kubernetes");
  EXPECT_EQ(entries[0].created, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(entries[0].updated, "2024-05-02T10:00:00.000Z");
  // These values must hold for both rows, whatever their text.
  for (const auto& e : entries) {
    EXPECT_EQ(e.kind, "vocabulary");
    EXPECT_EQ(e.locale, "und");
    EXPECT_EQ(e.source, "manual");
    EXPECT_EQ(e.enabled, 1);
    EXPECT_EQ(e.applied, 0);
    EXPECT_TRUE(e.recognized_null);
    EXPECT_TRUE(e.last_applied_null);
  }
  // sqlite_master lists tables, indexes, views and triggers alike, so 0 means that nothing of any
  // kind is left under this name.
  EXPECT_EQ(*count(repo, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'dictionary_entries_v1'"),
            0);
  // The old dictations stay, with the correction counts that migration 3 added defaulted to 0.
  EXPECT_EQ(
      *count(repo,
             "SELECT COUNT(*) FROM dictations WHERE words_corrected = 0 AND dictionary_fixes = 0"),
      3);
  // The migrated schema is the same as a new database's.
  TempDir other;
  // sqlite_master keeps the text of the CREATE statements, so the upgrade from version 1 has to
  // end with the same wording as a run from 0, not merely with equivalent tables.
  auto fresh = Repository::open(other / "db.sqlite3", other.path());
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->with_connection([](Connection& c) { return apply_migrations(c); }));
  EXPECT_EQ(schema_rows(repo), schema_rows(*fresh));
}

TEST_F(MigrationsTest, NewerOrNegativeVersionIsRefusedUntouched) {
  // 11 is one past the latest version, 42 is far past it and -1 lies below the 0 of a new file.
  for (std::int64_t v : {11, 42, -1}) {
    // A new directory for each round lets CREATE TABLE t succeed every time. It is declared before
    // the repository, so the database is closed before the directory goes.
    TempDir dir;
    auto repo = Repository::open(dir / "db.sqlite3", dir.path());
    ASSERT_TRUE(repo);
    exec(*repo, "CREATE TABLE t (x); PRAGMA user_version = " + std::to_string(v) + ";");
    std::string before = schema_rows(*repo);
    auto m = repo->with_connection([](Connection& c) { return apply_migrations(c); });
    ASSERT_FALSE(m) << v;
    EXPECT_EQ(m.error().kind(), LocalStoreError::Kind::Migration);
    EXPECT_EQ(m.error().display(), "database migration failed");
    EXPECT_EQ(version(*repo), v);
    EXPECT_EQ(schema_rows(*repo), before);
  }
}

TEST_F(MigrationsTest, FailureInsideAMigrationKeepsTheOldVersion) {
  Repository repo = open();
  // The second argument replaces the full list. Each migration raises the version by one, so the
  // first four entries end at version 4.
  std::span<const std::string_view> first_four(kMigrations.data(), 4);
  ASSERT_TRUE(repo.with_connection([&](Connection& c) { return apply_migrations(c, first_four); }));
  ASSERT_EQ(version(repo), 4);
  // This row shows whether data, and not only the schema, survives the failed run.
  exec(repo,
       "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, locale, "
       "source, created_at_utc, updated_at_utc) VALUES ('a', 'vocabulary', 'Word', 'word', 'en', "
       "'manual', 'x', 'x');");
  std::string before = schema_rows(repo);

  // Migration 7 fails after its first statement ran; 5 and 6 ran before it.
  std::vector<std::string_view> broken(kMigrations.begin(), kMigrations.end());
  // Index 6 is migration 7, as migrations are numbered from 1. The CREATE TABLE succeeds before
  // the INSERT fails, so a partial rollback would leave scratch_extra in the schema dump.
  broken[6] = "CREATE TABLE scratch_extra (x); INSERT INTO no_such_table VALUES (1);";
  auto m = repo.with_connection([&](Connection& c) { return apply_migrations(c, broken); });
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), LocalStoreError::Kind::Migration);
  EXPECT_EQ(m.error().display(), "database migration failed");
  // The public message must not carry the name of the table in the failed SQL.
  EXPECT_EQ(m.error().display().find("no_such_table"), std::string_view::npos);
  // The version is 4 and not 6: migrations 5 and 6 succeeded, yet they are undone together with
  // the failed one.
  EXPECT_EQ(version(repo), 4);
  EXPECT_EQ(schema_rows(repo), before);
  EXPECT_EQ(*count(repo, "SELECT COUNT(*) FROM dictionary_entries"), 1);
  // SQLite cannot nest BEGIN, so a transaction left open here would get in the way of the next run
  // on this connection.
  EXPECT_FALSE(
      repo.with_connection([](Connection& c) { return StoreResult<bool>(c.in_transaction()); })
          .value());

  // The next start runs 5 to 10 again.
  auto retry = repo.with_connection([](Connection& c) { return apply_migrations(c); });
  ASSERT_TRUE(retry) << retry.error().debug();
  EXPECT_EQ(version(repo), 10);
}

TEST_F(MigrationsTest, DeletingAMeetingNoteCascadesAndDictationsLeaveTheirIndexRows) {
  Repository repo = open();
  ASSERT_TRUE(repo.with_connection([](Connection& c) { return apply_migrations(c); }));
  // Each of the three child tables gets one row for note n1, so the zero counts below can only
  // come from the cascade. The dictation is indexed by an explicit INSERT into dictations_fts
  // before it is deleted.
  exec(repo, R"sql(
INSERT INTO notetaker_notes (id, title, created_at, updated_at) VALUES ('n1', 'Meeting', 1, 1);
INSERT INTO notetaker_segments VALUES ('s1', 'n1', 'microphone', 0, 10, 'hello');
INSERT INTO notetaker_chunks VALUES ('c1', 'n1', 'system_audio', 0, 15000, 'notetaker-audio/c1.wav', 'en-US');
INSERT INTO notetaker_committed_chunks VALUES ('c0', 'n1');
DELETE FROM notetaker_notes WHERE id = 'n1';
INSERT INTO dictations (id, created_at_utc, transcript, duration_ms, model_id, model_revision, insertion_status)
VALUES ('d1', '2024-01-01T00:00:00.000Z', 'hello world', 10, 'm', 'r', 'inserted');
INSERT INTO dictations_fts (rowid, transcript) SELECT rowid, transcript FROM dictations;
DELETE FROM dictations;
)sql");
  for (const char* table :
       {"notetaker_segments", "notetaker_chunks", "notetaker_committed_chunks"}) {
    EXPECT_EQ(*count(repo, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  // The docsize table holds one row for each indexed document. A count of 1 means that deleting
  // the dictation did not touch the index, so the schema does not keep the two in step.
  EXPECT_EQ(*count(repo, "SELECT COUNT(*) FROM dictations_fts_docsize"), 1);
  // A segment for a note that does not exist is refused: the foreign keys are enforced.
  auto orphan = repo.with_connection([](Connection& c) {
    return c.execute_statement(
        "INSERT INTO notetaker_segments VALUES ('s2', 'nope', 'gap', 0, 1, '')");
  });
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().is_constraint_violation());
}

}  // namespace
}  // namespace corvane::store
