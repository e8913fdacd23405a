// The error vocabularies shared across the core.
//
// `LocalStoreError` is the one error of everything that touches local storage (the database, the
// data directory's files, JSON kept in the database). Its display text never includes the
// carried detail: users see the display text at start-up or a command's error code, never SQL
// or operating-system messages. The detail serves debugging only.
//
// `ErrorCode` is the vocabulary of the dictation, settings, history, scratchpad and system
// commands; it crosses the command boundary as its snake_case string.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/enum_description.hpp"

namespace corvane {

class LocalStoreError {
 public:
  enum class Kind { Sql, Migration, Io, Json, LockPoisoned, UnsafeAudioPath };

  static LocalStoreError sql(int sqlite_code, std::string detail);
  // A query that had to return a row returned none; stores that look up optional values treat
  // it as absence.
  static LocalStoreError no_rows();
  static LocalStoreError migration(std::string detail);
  static LocalStoreError io(int errno_value, std::string detail);
  static LocalStoreError json(std::string detail);
  static LocalStoreError lock_poisoned();
  static LocalStoreError unsafe_audio_path();

  Kind kind() const { return kind_; }
  // The SQLite result code (extended when extended codes are on) of an Sql error; 0 otherwise.
  int sqlite_code() const { return sqlite_code_; }
  // The primary SQLite result code (the low byte), so callers can tell constraint violations.
  int sqlite_primary_code() const { return sqlite_code_ & 0xFF; }
  bool is_no_rows() const { return no_rows_; }
  bool is_constraint_violation() const;
  // The disk or the user's quota is full: SQLite's SQLITE_FULL, or ENOSPC or EDQUOT of the file
  // system.
  bool is_disk_full() const;
  int errno_value() const { return errno_value_; }
  const std::string& detail() const { return detail_; }

  // The carried error (the detail) for Sql, Migration, Io and Json; nothing for LockPoisoned and
  // UnsafeAudioPath, which carry none.
  std::optional<std::string_view> source() const;

  // Exactly the variant's text, e.g. "database operation failed".
  std::string_view display() const;
  // The variant name, and for Sql, Migration, Io and Json the carried error in parentheses.
  std::string debug() const;

 private:
  LocalStoreError(Kind kind) : kind_(kind) {}
  Kind kind_;
  int sqlite_code_ = 0;
  int errno_value_ = 0;
  bool no_rows_ = false;
  std::string detail_;
};

enum class ErrorCode {
  microphone_denied,
  accessibility_denied,
  input_monitoring_denied,
  no_microphone,
  shortcut_conflict,
  no_speech,
  model_download,
  model_integrity,
  model_load,
  inference_failed,
  insertion_failed,
  clipboard_backup_unavailable,
  database_unavailable,
  disk_full,
  system_settings_unavailable,
  busy,
};

std::string_view error_code_name(ErrorCode code);
// Every code's name, in the enumeration's order.
std::span<const std::string_view> error_code_names();
inline auto describe_enum(records::Type<ErrorCode>) {
  return records::enumeration<ErrorCode>("ErrorCode", error_code_names());
}
// The code a command answers for a storage failure: disk_full when the disk is full, otherwise
// database_unavailable.
ErrorCode store_error_code(const LocalStoreError& error);
std::optional<ErrorCode> parse_error_code(std::string_view name);

namespace json {
class Writer;
}
void write_value(json::Writer& w, ErrorCode code);

}  // namespace corvane
