// The one shared database connection and the statement discipline every store follows.
//
// `Repository` is a reference-counted handle: copies share one SQLite connection, one
// connection lock and the audio-file lock around the pending retained-recording paths. A store
// operation takes the connection lock once (`with_connection`), prepares, binds, runs and
// finalises its statements (one statement per prepare, positional ?1 ?2 parameters, no cache),
// wraps multi-statement writes in `transaction`, and releases the lock on every path. The lock is
// not re-entrant: an operation never calls another repository operation while holding it. An
// exception that unwinds while the lock is held poisons it for the life of the process.
//
// Every SQLite failure becomes LocalStoreError::Sql; a poisoned lock LocalStoreError::LockPoisoned.
// The connection is opened without SQLite's own mutex: the lock here is what serialises it, so a
// Connection or Statement must never be used after its guard is gone.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "base/poisonable.hpp"
#include "error.hpp"

namespace corvane::store {

template <class T>
using StoreResult = expected<T, LocalStoreError>;

// A statement parameter: NULL, a 64-bit integer, a double or UTF-8 text (copied by SQLite).
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

// Parameter helpers that keep call sites short and types exact.
inline SqlValue sql_text(std::string_view s) { return SqlValue(s); }
inline SqlValue sql_int(std::int64_t v) { return SqlValue(v); }
inline SqlValue sql_optional_text(const std::optional<std::string>& s) {
  return s ? SqlValue(std::string_view(*s)) : SqlValue(nullptr);
}

class Statement {
 public:
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  ~Statement() { finalize_statement(); }

  int parameter_count() const;
  // Binds the values to ?1.. in order; a count other than the statement's parameters is an error
  // and nothing is bound.
  StoreResult<void> bind_all(const std::vector<SqlValue>& values);
  StoreResult<void> bind(int index, const SqlValue& value);

  // Steps once: true when a row is available, false when the statement is done.
  StoreResult<bool> step();
  void reset();

  // Column readers for the current row. A column of another storage class is an Sql error, so
  // are NULL for non-optional readers and negative values read as unsigned.
  StoreResult<std::string> column_text(int i) const;
  StoreResult<std::optional<std::string>> column_optional_text(int i) const;
  StoreResult<std::int64_t> column_int64(int i) const;
  StoreResult<std::optional<std::int64_t>> column_optional_int64(int i) const;
  StoreResult<std::uint64_t> column_uint64(int i) const;
  StoreResult<bool> column_bool(int i) const;
  StoreResult<double> column_double(int i) const;
  bool column_is_null(int i) const;

  // Finalises now (also done by the destructor); an error of finalisation is discarded.
  void finalize_statement();

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  LocalStoreError error_here(int rc) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// The connection as seen by the holder of the connection lock.
class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}

  // Compiles exactly one statement; a second statement in the text is an error, trailing white
  // space and comments are fine.
  StoreResult<Statement> prepare_statement(std::string_view sql);
  // Prepares, binds and steps a write once; answers the number of changed rows. A statement that
  // produces a row is an error ("a write returned results").
  StoreResult<std::int64_t> execute_statement(std::string_view sql,
                                              const std::vector<SqlValue>& params = {});
  // execute_statement for a statement without parameters (one that has some is an error).
  StoreResult<void> execute_plain(std::string_view sql);
  // Runs several statements of trusted text (migrations only).
  StoreResult<void> execute_batch(std::string_view sql);

  // Reads the first row with `read(Statement&)`; no row is LocalStoreError::no_rows().
  template <class F>
  auto query_row(std::string_view sql, const std::vector<SqlValue>& params, F&& read)
      -> StoreResult<typename std::invoke_result_t<F, Statement&>::value_type>;
  // Calls `read(Statement&)` (answering StoreResult<void>) for every row.
  template <class F>
  StoreResult<void> query_each(std::string_view sql, const std::vector<SqlValue>& params, F&& read);

  // How a transaction takes the database's write lock: at its first write (deferred), or at
  // once, waiting for other connections' writers within the busy time-out (immediate). A
  // transaction that reads and then writes what it read takes it at once.
  enum class Begin { deferred, immediate };
  StoreResult<void> begin_transaction(
      Begin begin = Begin::deferred);  // "BEGIN DEFERRED"/"IMMEDIATE"
  // "COMMIT", then rollback_open_transaction (a failed commit leaves no open transaction).
  StoreResult<void> commit_transaction();
  // "ROLLBACK" when a transaction is open; its error is discarded.
  void rollback_open_transaction();
  bool in_transaction() const;
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;

  // Runs `body(Connection&)` (answering StoreResult<T>) inside one transaction: commit on
  // success; rollback on an error or an exception (which is rethrown).
  template <class F>
  auto transaction(F&& body, Begin begin = Begin::deferred) -> std::invoke_result_t<F, Connection&>;

  sqlite3* handle() const { return db_; }
  LocalStoreError last_error(int rc) const;

 private:
  sqlite3* db_;
};

// The flags sqlite3_open_v2 gets for a library of the given sqlite3_libversion_number(), and
// whether extended result codes must be switched on by a separate call (before 3.37.0).
struct OpenFlags {
  int flags;
  bool separate_extended_codes_call;
};
OpenFlags connection_open_flags(int libversion_number);

class Repository {
 public:
  // Opens (creating when missing) the database at `db_path` with the connection settings of the
  // application: read-write, URI names, no per-connection mutex, extended result codes, a 5000 ms
  // busy timeout, foreign keys on and the WAL journal (checked: the pragma answers "wal").
  // `data_dir` is the private data directory the stores resolve their files against.
  static StoreResult<Repository> open(const std::filesystem::path& db_path,
                                      const std::filesystem::path& data_dir);

  // Waits for the connection lock and runs `op(Connection&)`, which answers StoreResult<T>.
  // A poisoned lock answers LockPoisoned without running op.
  template <class F>
  auto with_connection(F&& op) const -> std::invoke_result_t<F, Connection&>;

  // The lock around the relative paths of retained recordings that are pending a history row.
  // Order: take it before the connection lock, never after.
  Poisonable<std::set<std::string>>& audio_files() const { return inner_->pending_audio; }

  const std::filesystem::path& data_dir() const { return inner_->data_dir; }
  // For tests: marks the connection lock poisoned.
  void poison_for_test() const { inner_->connection.poison(); }
  bool is_poisoned() const { return inner_->connection.is_poisoned(); }

 private:
  struct Inner {
    Inner(sqlite3* handle, std::filesystem::path dir)
        : db(handle), connection(handle), data_dir(std::move(dir)) {}
    ~Inner();
    sqlite3* db;
    mutable Poisonable<Connection> connection;
    std::filesystem::path data_dir;
    mutable Poisonable<std::set<std::string>> pending_audio;
  };
  explicit Repository(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

// The database clock: "YYYY-MM-DDTHH:MM:SS.sssZ" of now, taken by SQLite. Locks by itself, so
// the caller must not hold the connection lock.
StoreResult<std::string> sqlite_utc_now(const Repository& repository);

inline constexpr std::string_view kUtcNowSql = "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
// The statements the connection helpers themselves run.
inline constexpr std::array<std::string_view, 7> kRepositorySqlTexts = {
    kUtcNowSql, "BEGIN DEFERRED",           "BEGIN IMMEDIATE",           "COMMIT",
    "ROLLBACK", "PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
};

// ---- templates ----

template <class F>
auto Connection::query_row(std::string_view sql, const std::vector<SqlValue>& params, F&& read)
    -> StoreResult<typename std::invoke_result_t<F, Statement&>::value_type> {
  using R = typename std::invoke_result_t<F, Statement&>::value_type;
  auto stmt = prepare_statement(sql);
  if (!stmt) return unexpected(stmt.error());
  if (auto b = stmt->bind_all(params); !b) return unexpected(b.error());
  auto row = stmt->step();
  if (!row) return unexpected(row.error());
  if (!*row) return unexpected(LocalStoreError::no_rows());
  StoreResult<R> out = read(*stmt);
  return out;
}

template <class F>
StoreResult<void> Connection::query_each(std::string_view sql, const std::vector<SqlValue>& params,
                                         F&& read) {
  auto stmt = prepare_statement(sql);
  if (!stmt) return unexpected(stmt.error());
  if (auto b = stmt->bind_all(params); !b) return unexpected(b.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return unexpected(row.error());
    if (!*row) return {};
    StoreResult<void> r = read(*stmt);
    if (!r) return r;
  }
}

template <class F>
auto Connection::transaction(F&& body, Begin begin) -> std::invoke_result_t<F, Connection&> {
  if (auto b = begin_transaction(begin); !b) return unexpected(b.error());
  try {
    auto result = body(*this);
    if (!result) {
      rollback_open_transaction();
      return result;
    }
    if (auto c = commit_transaction(); !c) return unexpected(c.error());
    return result;
  } catch (...) {
    rollback_open_transaction();
    throw;
  }
}

template <class F>
auto Repository::with_connection(F&& op) const -> std::invoke_result_t<F, Connection&> {
  auto guard = inner_->connection.lock();
  if (!guard) return unexpected(LocalStoreError::lock_poisoned());
  return op(**guard);
}

}  // namespace corvane::store
