/*
 * Wraps the SQLite C API: it opens and configures the connection, compiles and runs single
 * statements, reads typed columns and turns result codes into LocalStoreError. A write passes
 * through execute_statement, which prepares, binds all parameters, steps once and reads the change
 * count; the transaction calls are built on the same path. Repository::open applies the connection
 * settings before it hands out the first handle. The error message, change count and transaction
 * state belong to the shared sqlite3 handle, so they must be read before another call on it
 * replaces them.
 */
#include "store/repository.hpp"

#include <chrono>
#include <cstring>
#include <thread>

namespace corvane::store {

// ---- Statement ----

LocalStoreError Statement::error_here(int rc) const {
  // sqlite3_errmsg describes the latest call on the connection, so this must follow the failing
  // call directly.
  return LocalStoreError::sql(rc, sqlite3_errmsg(db_));
}

// SQLite answers the largest parameter index, not the number of uses: a text with ?1 twice and ?3
// once gives 3.
int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

StoreResult<void> Statement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else {
    auto s = std::get<std::string_view>(value);
    // A null data pointer would bind SQL NULL; an empty text must stay an empty text.
    const char* data = s.data() != nullptr ? s.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text before returning, so the viewed string need not
    // outlive this call.
    rc = sqlite3_bind_text64(stmt_, index, data, s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) return unexpected(error_here(rc));
  return {};
}

StoreResult<void> Statement::bind_all(const std::vector<SqlValue>& values) {
  // SQLite treats an unbound parameter as NULL, so without this check a missing value would be
  // stored silently as NULL.
  if (static_cast<int>(values.size()) != parameter_count()) {
    return unexpected(LocalStoreError::sql(SQLITE_RANGE, "wrong number of statement parameters"));
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Parameter indexes start at 1, column indexes at 0: values[0] goes to ?1.
    if (auto r = bind(static_cast<int>(i) + 1, values[i]); !r) return r;
  }
  return {};
}

StoreResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return unexpected(error_here(rc));
}

// The result is ignored because sqlite3_reset only repeats the error of the last step, which
// step() has already reported. Bindings stay in place.
void Statement::reset() { sqlite3_reset(stmt_); }

bool Statement::column_is_null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

StoreResult<std::string> Statement::column_text(int i) const {
  // Checked before the read because sqlite3_column_text converts other types: the integer 42 would
  // come back as "42".
  if (sqlite3_column_type(stmt_, i) != SQLITE_TEXT) {
    return unexpected(LocalStoreError::sql(SQLITE_MISMATCH, "column is not text"));
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  // Asked for after the text, so it is the length of that UTF-8 form; text with an embedded NUL
  // keeps its full length.
  int n = sqlite3_column_bytes(stmt_, i);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

StoreResult<std::optional<std::string>> Statement::column_optional_text(int i) const {
  if (column_is_null(i)) return std::optional<std::string>();
  auto t = column_text(i);
  if (!t) return unexpected(t.error());
  return std::optional<std::string>(std::move(*t));
}

StoreResult<std::int64_t> Statement::column_int64(int i) const {
  // Without this check SQLite would convert: the text "abc" would read as 0 and 2.7 as 2.
  if (sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) {
    return unexpected(LocalStoreError::sql(SQLITE_MISMATCH, "column is not an integer"));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i));
}

StoreResult<std::optional<std::int64_t>> Statement::column_optional_int64(int i) const {
  if (column_is_null(i)) return std::optional<std::int64_t>();
  auto v = column_int64(i);
  if (!v) return unexpected(v.error());
  return std::optional<std::int64_t>(*v);
}

StoreResult<std::uint64_t> Statement::column_uint64(int i) const {
  auto v = column_int64(i);
  if (!v) return unexpected(v.error());
  // SQLite integers are signed; casting -1 would give 18446744073709551615.
  if (*v < 0)
    return unexpected(LocalStoreError::sql(SQLITE_MISMATCH, "negative value read as unsigned"));
  return static_cast<std::uint64_t>(*v);
}

StoreResult<bool> Statement::column_bool(int i) const {
  auto v = column_int64(i);
  if (!v) return unexpected(v.error());
  return *v != 0;
}

StoreResult<double> Statement::column_double(int i) const {
  int t = sqlite3_column_type(stmt_, i);
  // Integers are accepted too, since a column of NUMERIC affinity stores 3.0 as the integer 3.
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) {
    return unexpected(LocalStoreError::sql(SQLITE_MISMATCH, "column is not a number"));
  }
  return sqlite3_column_double(stmt_, i);
}

void Statement::finalize_statement() {
  if (stmt_) {
    sqlite3_finalize(stmt_);
    // Clearing the pointer lets an explicit call be followed by the destructor without finalising
    // twice.
    stmt_ = nullptr;
  }
}

// ---- Connection ----

LocalStoreError Connection::last_error(int rc) const {
  return LocalStoreError::sql(rc, sqlite3_errmsg(db_));
}

StoreResult<Statement> Connection::prepare_statement(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // The explicit length means the view needs no terminating NUL. `tail` ends up just past the
  // first statement.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return unexpected(last_error(rc));
  }
  // Owned from here on, so the error returns below finalise it.
  Statement first(db_, stmt);
  // Empty text or a lone comment compiles without error but yields no statement.
  if (!stmt) return unexpected(LocalStoreError::sql(SQLITE_MISUSE, "no statement in SQL text"));
  // Compile what follows: only white space and comments may remain.
  const char* end = sql.data() + sql.size();
  if (tail && tail < end) {
    sqlite3_stmt* rest = nullptr;
    // For "SELECT 1; SELECT 2" the tail is " SELECT 2", which compiles to a statement and is
    // refused. A trailing comment gives SQLITE_OK and a null `rest`; trailing text that is not SQL
    // gives a syntax error.
    rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &rest, nullptr);
    if (rest) {
      sqlite3_finalize(rest);
      return unexpected(LocalStoreError::sql(SQLITE_MISUSE, "more than one statement in SQL text"));
    }
    if (rc != SQLITE_OK) return unexpected(last_error(rc));
  }
  return first;
}

StoreResult<std::int64_t> Connection::execute_statement(std::string_view sql,
                                                        const std::vector<SqlValue>& params) {
  auto stmt = prepare_statement(sql);
  if (!stmt) return unexpected(stmt.error());
  if (auto b = stmt->bind_all(params); !b) return unexpected(b.error());
  auto row = stmt->step();
  if (!row) return unexpected(row.error());
  if (*row) return unexpected(LocalStoreError::sql(SQLITE_MISUSE, "a write returned results"));
  stmt->reset();
  // Counts the latest INSERT, UPDATE or DELETE. Statements such as BEGIN leave the old number
  // standing, so it has meaning only after one of those three.
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

StoreResult<void> Connection::execute_plain(std::string_view sql) {
  auto changed = execute_statement(sql, {});
  if (!changed) return unexpected(changed.error());
  return {};
}

StoreResult<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a view does not promise.
  std::string text(sql);
  char* message = nullptr;
  // Stops at the first failing statement. Those before it keep their effect unless the caller has
  // a transaction open to roll back.
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string detail = message ? message : sqlite3_errstr(rc);
    // SQLite allocated the message, so it is freed once copied; freeing null does nothing.
    sqlite3_free(message);
    return unexpected(LocalStoreError::sql(rc, detail));
  }
  return {};
}

StoreResult<void> Connection::begin_transaction(Begin begin) {
  return execute_plain(begin == Begin::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

StoreResult<void> Connection::commit_transaction() {
  auto r = execute_plain("COMMIT");
  // COMMIT can fail, for example with SQLITE_BUSY, and leave the transaction open. After a
  // successful commit this does nothing, and `r` already holds the commit's own result.
  rollback_open_transaction();
  return r;
}

void Connection::rollback_open_transaction() {
  // SQLite ends the transaction by itself on some errors, such as a full disk, and ROLLBACK would
  // then fail.
  if (in_transaction()) (void)execute_plain("ROLLBACK");
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// ---- Repository ----

OpenFlags connection_open_flags(int libversion_number) {
  // NOFOLLOW: the database file itself is never opened through a symbolic link.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_NOFOLLOW;
  // From 3.37.0 the open itself can switch extended result codes on.
  if (libversion_number >= 3037000) return {flags | SQLITE_OPEN_EXRESCODE, false};
  // Version 3.36.0 is numbered 3036000, below 3037000, so the caller must make the separate call.
  return {flags, true};
}

// Runs when the last Repository copy goes away. sqlite3_close_v2 postpones the real close while
// statements are still unfinalised.
Repository::Inner::~Inner() { sqlite3_close_v2(db); }

namespace {
// How long a statement waits for another connection's lock before it answers "database is locked".
constexpr int kBusyTimeoutMs = 5000;
}  // namespace

StoreResult<Repository> Repository::open(const std::filesystem::path& db_path,
                                         const std::filesystem::path& data_dir) {
  const std::string& path = db_path.native();
  // c_str() would end at the NUL, and SQLite would open a different, shorter path.
  if (std::memchr(path.data(), '\0', path.size()) != nullptr) {
    return unexpected(LocalStoreError::sql(SQLITE_MISUSE, "database path contains NUL"));
  }
  if (sqlite3_threadsafe() == 0) {
    return unexpected(LocalStoreError::sql(SQLITE_MISUSE, "SQLite is not built thread-safe"));
  }
  OpenFlags open_flags = connection_open_flags(sqlite3_libversion_number());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, open_flags.flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still return a handle. Its message is copied before the handle is closed,
    // because the close invalidates it.
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    return unexpected(LocalStoreError::sql(rc, detail));
  }
  if (open_flags.separate_extended_codes_call) sqlite3_extended_result_codes(db, 1);
  if (sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return unexpected(LocalStoreError::sql(SQLITE_ERROR, "busy timeout could not be set"));
  }
  // Inner owns the handle from here: the returns above close it by hand, those below leave it to
  // ~Inner. `conn` works without the lock because no Repository exists yet.
  auto inner = std::make_shared<Inner>(db, data_dir);
  Connection conn(db);
  // This setting belongs to the connection and is not stored in the file, so each open has to
  // apply it.
  if (auto r = conn.execute_plain("PRAGMA foreign_keys = ON"); !r) return unexpected(r.error());
  // The file is read as a database before anything is written: a file that is none answers
  // here, before the journal mode would create companions beside it.
  if (auto schema = conn.query_row("SELECT COUNT(*) FROM sqlite_master", {},
                                   [](Statement& s) { return s.column_int64(0); });
      !schema) {
    return unexpected(schema.error());
  }
  // journal_mode answers the mode now in force; anything but "wal" means WAL was not applied.
  // Switching a new database to WAL can meet another first start that holds the file's lock, and
  // SQLite answers that at once instead of through the busy timeout: such a start retries, within
  // the same five seconds the timeout gives every other statement.
  auto read_mode = [&conn] {
    return conn.query_row("PRAGMA journal_mode = WAL", {},
                          [](Statement& s) { return s.column_text(0); });
  };
  auto mode = read_mode();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  // Extended codes are on, so a busy answer may carry extra detail bits; the primary code is
  // compared. Other errors end the loop at once.
  while (!mode && mode.error().sqlite_primary_code() == SQLITE_BUSY &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    mode = read_mode();
  }
  if (!mode) return unexpected(mode.error());
  // SQLite reports a refused switch as another mode name, not as an error: an in-memory database
  // answers "memory" and is turned away here.
  if (*mode != "wal") {
    return unexpected(LocalStoreError::sql(SQLITE_ERROR, "journal mode is " + *mode + ", not wal"));
  }
  return Repository(std::move(inner));
}

StoreResult<std::string> sqlite_utc_now(const Repository& repository) {
  return repository.with_connection([](Connection& c) {
    // The text is copied into a std::string, so nothing points into the statement once the lock is
    // released.
    return c.query_row(kUtcNowSql, {}, [](Statement& s) { return s.column_text(0); });
  });
}

}  // namespace corvane::store
