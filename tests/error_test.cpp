/*
 * Checks the error values of the local store and the codes they turn into. Tables of cases verify
 * that a LocalStoreError shows a fixed sentence through display(), keeps the specific detail for
 * debug(), and is reduced by store_error_code() to an ErrorCode. The last test ties the numeric
 * value of an ErrorCode to its text name, which is also its JSON form.
 */
#include "error.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

#include "base/json_writer.hpp"

namespace corvane {
namespace {

TEST(LocalStoreError, DisplayDebugAndSource) {
  struct Case {
    LocalStoreError error;
    const char* display;
    const char* debug;
    // True for the four kinds built from a detail text, false for the two built without arguments.
    bool has_source;
  } cases[] = {
      {LocalStoreError::sql(SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: t.x"),
       "database operation failed", "Sql(UNIQUE constraint failed: t.x)", true},
      {LocalStoreError::migration("migration 7: Sql(no such table: x)"),
       "database migration failed", "Migration(migration 7: Sql(no such table: x))", true},
      {LocalStoreError::io(EACCES, "open /x: Permission denied"), "local file operation failed",
       "Io(open /x: Permission denied)", true},
      {LocalStoreError::json("unexpected end"), "local value could not be encoded",
       "Json(unexpected end)", true},
      {LocalStoreError::lock_poisoned(), "local database lock was poisoned", "LockPoisoned", false},
      {LocalStoreError::unsafe_audio_path(), "audio path is outside the application data directory",
       "UnsafeAudioPath", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.source().has_value(), c.has_source) << c.debug;
  }
  // SQLite keeps the primary code in the low byte of an extended one: SQLITE_CONSTRAINT_UNIQUE is
  // 2067, and 2067 & 255 = 19, which is SQLITE_CONSTRAINT.
  auto unique = LocalStoreError::sql(SQLITE_CONSTRAINT_UNIQUE, "");
  EXPECT_EQ(unique.sqlite_primary_code(), SQLITE_CONSTRAINT);
  EXPECT_TRUE(unique.is_constraint_violation());
  EXPECT_FALSE(LocalStoreError::sql(SQLITE_BUSY, "").is_constraint_violation());
  EXPECT_TRUE(LocalStoreError::no_rows().is_no_rows());
  // A missing row shares the Sql kind with real database failures, so kind() alone cannot tell
  // them apart.
  EXPECT_EQ(LocalStoreError::no_rows().kind(), LocalStoreError::Kind::Sql);
}

// The number counts only together with its kind. On Linux EACCES and SQLITE_FULL are both 13, yet
// the first must give database_unavailable and the second disk_full.
TEST(ErrorCode, AStorageFailureIsDiskFullOnlyWhenTheDiskIsFull) {
  struct Case {
    LocalStoreError error;
    ErrorCode code;
  } cases[] = {
      {LocalStoreError::sql(SQLITE_FULL, "database or disk is full"), ErrorCode::disk_full},
      {LocalStoreError::io(ENOSPC, "write: No space left on device"), ErrorCode::disk_full},
      {LocalStoreError::io(EDQUOT, "write: Disk quota exceeded"), ErrorCode::disk_full},
      {LocalStoreError::sql(SQLITE_IOERR_WRITE, "disk I/O error"), ErrorCode::database_unavailable},
      {LocalStoreError::sql(SQLITE_CORRUPT, "malformed"), ErrorCode::database_unavailable},
      {LocalStoreError::sql(ENOSPC, "an SQLite code, not an errno"),
       ErrorCode::database_unavailable},
      {LocalStoreError::io(EACCES, "open: Permission denied"), ErrorCode::database_unavailable},
      {LocalStoreError::lock_poisoned(), ErrorCode::database_unavailable},
  };
  for (const auto& c : cases) EXPECT_EQ(store_error_code(c.error), c.code) << c.error.debug();
}

TEST(ErrorCode, NamesInOrderAndBack) {
  const char* names[] = {"microphone_denied",
                         "accessibility_denied",
                         "input_monitoring_denied",
                         "no_microphone",
                         "shortcut_conflict",
                         "no_speech",
                         "model_download",
                         "model_integrity",
                         "model_load",
                         "inference_failed",
                         "insertion_failed",
                         "clipboard_backup_unavailable",
                         "database_unavailable",
                         "disk_full",
                         "system_settings_unavailable",
                         "busy"};
  // The position in names is the enumerator's value: 0 is microphone_denied, 15 is busy.
  // Reordering enumerators breaks this, while one added at the end goes unnoticed until names gets
  // its entry.
  for (std::size_t i = 0; i < std::size(names); ++i) {
    auto code = static_cast<ErrorCode>(i);
    EXPECT_EQ(error_code_name(code), names[i]);
    EXPECT_EQ(parse_error_code(names[i]), code);
  }
  // Matching is case-sensitive, and an unknown name gives no value instead of a default code.
  EXPECT_EQ(parse_error_code("Busy"), std::nullopt);
  EXPECT_EQ(json::to_text(ErrorCode::database_unavailable), "\"database_unavailable\"");
}

}  // namespace
}  // namespace corvane
