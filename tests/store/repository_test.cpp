/*
 * Exercises the repository and its connection against a real SQLite file: opening, running
 * statements, reading columns, transactions and the handling of failures. SQL goes through
 * with_connection, which hands a callback the connection and passes its StoreResult back. An error
 * returned as a value leaves the repository usable, while an exception that escapes the callback
 * poisons it for every copy of the handle. Most tests start from the empty table t that the
 * fixture creates and judge a write by the rows left in it.
 */
#include "store/repository.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "../support/temp_dir.hpp"

namespace corvane::store {
namespace {

using corvane::testing::TempDir;
using Kind = LocalStoreError::Kind;

// The repository is opened in SetUp, where a fatal assertion can stop the test before its body
// runs; repo_ is optional because it is empty until then.
class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = Repository::open(dir_ / "db.sqlite3", dir_.path());
    ASSERT_TRUE(r) << r.error().debug();
    repo_.emplace(std::move(*r));
    run("CREATE TABLE t (x INTEGER, y TEXT)");
  }
  void run(std::string_view sql, const std::vector<SqlValue>& params = {}) {
    auto r =
        repo_->with_connection([&](Connection& c) { return c.execute_statement(sql, params); });
    ASSERT_TRUE(r) << r.error().debug();
  }
  // -1 marks a failed query and cannot be mistaken for a count.
  std::int64_t rows() {
    auto n = repo_->with_connection([](Connection& c) {
      return c.query_row("SELECT COUNT(*) FROM t", {},
                         [](Statement& s) { return s.column_int64(0); });
    });
    EXPECT_TRUE(n);
    return n ? *n : -1;
  }
  // For writes that are expected to fail. If one succeeds, that is recorded as a failure and a
  // lock-poisoned error is answered as a filler, which cannot pass for the Sql kind the tests look
  // for.
  LocalStoreError write_error(std::string_view sql, const std::vector<SqlValue>& params = {}) {
    auto r =
        repo_->with_connection([&](Connection& c) { return c.execute_statement(sql, params); });
    EXPECT_FALSE(r) << sql;
    return r ? LocalStoreError::lock_poisoned() : r.error();
  }

  // Members are destroyed in reverse order, so the repository is closed before its directory is
  // removed.
  TempDir dir_;
  std::optional<Repository> repo_;
};

TEST_F(RepositoryTest, OpensInWalModeWithForeignKeysAndExtendedCodes) {
  auto mode = repo_->with_connection([](Connection& c) {
    return c.query_row("PRAGMA journal_mode", {}, [](Statement& s) { return s.column_text(0); });
  });
  EXPECT_EQ(*mode, "wal");
  // SQLite normally starts a connection with foreign keys off, and the setting is not stored in
  // the file, so it has to be made on opening.
  auto fk = repo_->with_connection([](Connection& c) {
    return c.query_row("PRAGMA foreign_keys", {}, [](Statement& s) { return s.column_int64(0); });
  });
  EXPECT_EQ(*fk, 1);
  run("CREATE TABLE u (id INTEGER PRIMARY KEY)");
  run("INSERT INTO u VALUES (1)");
  LocalStoreError e = write_error("INSERT INTO u VALUES (1)");
  EXPECT_EQ(e.kind(), Kind::Sql);
  // An extended code carries its primary code in the low byte: 1555 for the primary key violation
  // is 6 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
  EXPECT_EQ(e.sqlite_code(), SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(e.sqlite_primary_code(), SQLITE_CONSTRAINT);
  EXPECT_TRUE(e.is_constraint_violation());
  EXPECT_EQ(e.display(), "database operation failed");
}

TEST_F(RepositoryTest, OnlyOneStatementPerText) {
  // SQLite compiles only the first statement of a text and hands back the rest, so the rest must
  // be examined before the first one is run.
  EXPECT_EQ(write_error("INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'b')").kind(),
            Kind::Sql);
  EXPECT_EQ(rows(), 0);  // rejected before anything ran
  EXPECT_EQ(write_error("INSERT INTO t VALUES (1, 'a'); nonsense").kind(), Kind::Sql);
  EXPECT_EQ(write_error("").kind(), Kind::Sql);
  EXPECT_EQ(write_error("INSERT INTO t VALUES (").kind(), Kind::Sql);
  EXPECT_EQ(rows(), 0);
  // Blanks and comments after the semicolon are not a second statement, so this text is accepted.
  run("INSERT INTO t VALUES (1, 'a');  \n\t-- a comment\n /* another */ ");
  EXPECT_EQ(rows(), 1);
}

TEST_F(RepositoryTest, ParameterCountMustMatchAndNothingRunsOtherwise) {
  // SQLite treats an unbound parameter as NULL. With two values, 'a' || NULL would quietly store
  // NULL in y, so a wrong count has to be an error before the statement runs.
  const char* sql = "INSERT INTO t VALUES (?1, ?2 || ?3)";
  EXPECT_EQ(write_error(sql, {sql_int(1), sql_text("a")}).kind(), Kind::Sql);
  EXPECT_EQ(write_error(sql, {sql_int(1), sql_text("a"), sql_text("b"), sql_text("c")}).kind(),
            Kind::Sql);
  EXPECT_EQ(rows(), 0);
  // execute_plain takes no values, so a text with a parameter is refused.
  auto plain = repo_->with_connection(
      [](Connection& c) { return c.execute_plain("DELETE FROM t WHERE x = ?1"); });
  ASSERT_FALSE(plain);
  run(sql, {sql_int(1), sql_text("a"), sql_text("b")});
  EXPECT_EQ(rows(), 1);
}

TEST_F(RepositoryTest, WriteAnswersChangedRowsAndRefusesResults) {
  run("INSERT INTO t VALUES (1, 'a')");
  run("INSERT INTO t VALUES (2, 'b')");
  auto changed = repo_->with_connection(
      [](Connection& c) { return c.execute_statement("UPDATE t SET y = 'z'"); });
  EXPECT_EQ(*changed, 2);
  // A statement that yields rows is an error on the write path, so its results cannot be dropped
  // unnoticed.
  EXPECT_EQ(write_error("SELECT x FROM t").kind(), Kind::Sql);
  auto plain = repo_->with_connection([](Connection& c) { return c.execute_plain("SELECT 1"); });
  EXPECT_FALSE(plain);
}

TEST_F(RepositoryTest, TextsAreBoundAsTextEvenWhenEmptyAndNullAsNull) {
  std::string_view no_data;  // a null data pointer
  // sqlite3_bind_text binds NULL when it is given a null pointer, so an empty view needs care to
  // arrive as an empty text.
  run("INSERT INTO t VALUES (?1, ?2)", {sql_int(1), sql_text(no_data)});
  run("INSERT INTO t VALUES (?1, ?2)", {sql_int(2), sql_optional_text(std::nullopt)});
  run("INSERT INTO t VALUES (?1, ?2)", {sql_int(3), sql_text("caf\xc3\xa9")});
  auto types = repo_->with_connection([](Connection& c) {
    // One entry for each row, as type and value: "text:" for the empty text, "null:-" for the NULL
    // and "text:" followed by the UTF-8 bytes for the third.
    return c.query_row("SELECT group_concat(typeof(y) || ':' || coalesce(y, '-'), ',') FROM t", {},
                       [](Statement& s) { return s.column_text(0); });
  });
  EXPECT_EQ(*types, "text:,null:-,text:caf\xc3\xa9");
}

TEST_F(RepositoryTest, ColumnReadersInsistOnTheStoredType) {
  run("INSERT INTO t VALUES (-5, NULL)");
  auto r = repo_->with_connection([](Connection& c) -> StoreResult<void> {
    // SQLite itself would convert silently, reading NULL as 0 and 1.5 as 1 when asked for an
    // integer. These readers answer an error instead, and only the optional ones accept NULL.
    return c.query_each("SELECT x, y, 1.5 FROM t", {}, [](Statement& s) -> StoreResult<void> {
      EXPECT_EQ(*s.column_int64(0), -5);
      // The stored type is right, but -5 has no unsigned value.
      EXPECT_FALSE(s.column_uint64(0));
      EXPECT_FALSE(s.column_text(0));
      EXPECT_FALSE(s.column_text(1));
      EXPECT_EQ(*s.column_optional_text(1), std::nullopt);
      EXPECT_EQ(*s.column_optional_int64(1), std::nullopt);
      EXPECT_FALSE(s.column_int64(1));
      EXPECT_FALSE(s.column_int64(2));
      EXPECT_EQ(*s.column_double(2), 1.5);
      // -5 reads as true, so a flag need not be stored as exactly 1.
      EXPECT_TRUE(*s.column_bool(0));
      return {};
    });
  });
  EXPECT_TRUE(r);
}

TEST_F(RepositoryTest, MissingRowIsADistinctNoRowsError) {
  auto r = repo_->with_connection([](Connection& c) {
    return c.query_row("SELECT x FROM t WHERE x = ?1", {sql_int(9)},
                       [](Statement& s) { return s.column_int64(0); });
  });
  ASSERT_FALSE(r);
  // The kind is Sql, as for other database errors, so is_no_rows is the way to tell an absent row
  // from a real failure.
  EXPECT_TRUE(r.error().is_no_rows());
  EXPECT_EQ(r.error().kind(), Kind::Sql);
  EXPECT_FALSE(write_error("INSERT INTO t VALUES (1, 1, 1)").is_no_rows());
}

TEST_F(RepositoryTest, FailedMultiStatementWriteLeavesNothingBehind) {
  run("INSERT INTO t VALUES (0, 'before')");
  auto r = repo_->with_connection([](Connection& c) {
    return c.transaction([](Connection& tx) -> StoreResult<void> {
      // The write answers a row count while the callback answers nothing, so the error has to be
      // wrapped anew. Returning it is what makes the transaction roll back.
      if (auto a = tx.execute_statement("INSERT INTO t VALUES (1, 'a')"); !a)
        return unexpected(a.error());
      if (auto b = tx.execute_statement("INSERT INTO missing VALUES (1)"); !b)
        return unexpected(b.error());
      return {};
    });
  });
  ASSERT_FALSE(r);
  // Only the row from before the transaction remains: the first INSERT inside it had succeeded and
  // is undone.
  EXPECT_EQ(rows(), 1);
  auto open =
      repo_->with_connection([](Connection& c) { return StoreResult<bool>(c.in_transaction()); });
  EXPECT_FALSE(*open);
}

TEST_F(RepositoryTest, FailedCommitIsRolledBack) {
  run("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
  run("CREATE TABLE child (parent_id INTEGER REFERENCES parent(id))");
  auto r = repo_->with_connection([](Connection& c) -> StoreResult<void> {
    if (auto b = c.begin_transaction(); !b) return b;
    // A deferred foreign key is only checked at COMMIT, which then fails.
    if (auto d = c.execute_batch("PRAGMA defer_foreign_keys = ON"); !d) return d;
    if (auto i = c.execute_statement("INSERT INTO child VALUES (42)"); !i)
      return unexpected(i.error());
    auto commit = c.commit_transaction();
    EXPECT_FALSE(commit);
    EXPECT_TRUE(commit.error().is_constraint_violation());
    // SQLite keeps the transaction open when COMMIT fails on a deferred key. commit_transaction
    // therefore has to roll back itself, or the connection would stay inside it.
    EXPECT_FALSE(c.in_transaction());
    return {};
  });
  ASSERT_TRUE(r);
  auto n = repo_->with_connection([](Connection& c) {
    return c.query_row("SELECT COUNT(*) FROM child", {},
                       [](Statement& s) { return s.column_int64(0); });
  });
  EXPECT_EQ(*n, 0);
}

TEST_F(RepositoryTest, AnExceptionUnwindingThroughAnOperationPoisonsForGood) {
  // The exception passes through both transaction and with_connection and still reaches the
  // caller.
  EXPECT_THROW((void)repo_->with_connection([](Connection& c) -> StoreResult<void> {
    return c.transaction([](Connection& tx) -> StoreResult<void> {
      (void)tx.execute_statement("INSERT INTO t VALUES (1, 'half')");
      throw std::runtime_error("unexpected failure");
    });
  }),
               std::runtime_error);
  EXPECT_TRUE(repo_->is_poisoned());
  // Other threads and copies of the handle see it too, and are not left waiting.
  Repository copy = *repo_;
  std::optional<LocalStoreError> seen;
  // join returns before seen is read, so the variable needs no lock. If the poisoned handle kept
  // its mutex locked, the test would hang here.
  std::thread([&] {
    auto r = copy.with_connection([](Connection&) -> StoreResult<int> { return 1; });
    if (!r) seen = r.error();
  }).join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->kind(), Kind::LockPoisoned);
  EXPECT_EQ(seen->display(), "local database lock was poisoned");
  EXPECT_EQ(seen->source(), std::nullopt);
  auto now = sqlite_utc_now(*repo_);
  ASSERT_FALSE(now);
  EXPECT_EQ(now.error().kind(), Kind::LockPoisoned);
}

TEST_F(RepositoryTest, AFailureAnsweredAsAValueDoesNotPoison) {
  (void)write_error("INSERT INTO missing VALUES (1)");
  // Counterpart to the test above: a failed statement reported as a result keeps the handle
  // usable, as the count that follows shows.
  EXPECT_FALSE(repo_->is_poisoned());
  EXPECT_EQ(rows(), 0);
}

TEST_F(RepositoryTest, DatabaseClockHasMillisecondUtcForm) {
  auto now = sqlite_utc_now(*repo_);
  ASSERT_TRUE(now) << now.error().debug();
  // Every field has a fixed width and the zone is always Z, so such timestamps sort by time when
  // compared as text, for example 2024-01-01T00:00:00.000Z.
  EXPECT_TRUE(std::regex_match(*now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")))
      << *now;
}

TEST(RepositoryOpen, PathWithNulOrUnopenableFileIsAnSqlError) {
  TempDir dir;
  // The explicit length keeps the zero byte in the path. Read as a C string it would end after "a"
  // and name another file.
  auto nul = Repository::open(std::string("a\0b", 3), dir.path());
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind(), Kind::Sql);
  // SQLite creates a missing database file but not the directories above it.
  auto missing_dir = Repository::open(dir / "no/such/dir/db", dir.path());
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().display(), "database operation failed");
}

TEST(RepositoryOpen, DoesNotOpenTheDatabaseThroughALink) {
  TempDir dir;
  { std::ofstream(dir / "real.sqlite3") << ""; }
  std::filesystem::create_symlink(dir / "real.sqlite3", dir / "link.sqlite3");
  auto r = Repository::open(dir / "link.sqlite3", dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Kind::Sql);
  // Switching an empty database to WAL mode writes its header, so a size of 0 shows that nothing
  // went through the link.
  EXPECT_EQ(std::filesystem::file_size(dir / "real.sqlite3"), 0u);
}

}  // namespace
}  // namespace corvane::store
