/*
 * Builds storage errors through one factory per failure and turns them into texts and command
 * codes. Each factory fixes the kind and fills only the fields that this failure carries, so the
 * rest keep their defaults, and the predicates check the kind before they trust a code. Commands
 * get a storage failure as an ErrorCode through store_error_code, and write_value sends that code
 * as its name from one table.
 */
#include "error.hpp"

#include <sqlite3.h>

#include <cerrno>

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"

namespace corvane {

LocalStoreError LocalStoreError::sql(int sqlite_code, std::string detail) {
  LocalStoreError e(Kind::Sql);
  e.sqlite_code_ = sqlite_code;
  e.detail_ = std::move(detail);
  return e;
}

// The kind is Sql but the SQLite code stays 0, so only is_no_rows() tells this case apart. A
// caller that passes it on to store_error_code gets database_unavailable.
LocalStoreError LocalStoreError::no_rows() {
  LocalStoreError e(Kind::Sql);
  e.no_rows_ = true;
  e.detail_ = "query returned no rows";
  return e;
}

LocalStoreError LocalStoreError::migration(std::string detail) {
  LocalStoreError e(Kind::Migration);
  e.detail_ = std::move(detail);
  return e;
}

LocalStoreError LocalStoreError::io(int errno_value, std::string detail) {
  LocalStoreError e(Kind::Io);
  e.errno_value_ = errno_value;
  e.detail_ = std::move(detail);
  return e;
}

LocalStoreError LocalStoreError::json(std::string detail) {
  LocalStoreError e(Kind::Json);
  e.detail_ = std::move(detail);
  return e;
}

LocalStoreError LocalStoreError::lock_poisoned() { return LocalStoreError(Kind::LockPoisoned); }

LocalStoreError LocalStoreError::unsafe_audio_path() {
  return LocalStoreError(Kind::UnsafeAudioPath);
}

// Compares the low byte, so extended codes match too: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 &
// 0xFF is 19, SQLITE_CONSTRAINT.
bool LocalStoreError::is_constraint_violation() const {
  return kind_ == Kind::Sql && sqlite_primary_code() == SQLITE_CONSTRAINT;
}

// Migration and Json errors answer false whatever their detail says, because their factories take
// no code.
bool LocalStoreError::is_disk_full() const {
  if (kind_ == Kind::Sql) return sqlite_primary_code() == SQLITE_FULL;
  return kind_ == Kind::Io && (errno_value_ == ENOSPC || errno_value_ == EDQUOT);
}

// The view points into this error's own detail, so it must not outlive the error.
std::optional<std::string_view> LocalStoreError::source() const {
  if (kind_ == Kind::LockPoisoned || kind_ == Kind::UnsafeAudioPath) return std::nullopt;
  return std::string_view(detail_);
}

std::string_view LocalStoreError::display() const {
  switch (kind_) {
    case Kind::Sql:
      return "database operation failed";
    case Kind::Migration:
      return "database migration failed";
    case Kind::Io:
      return "local file operation failed";
    case Kind::Json:
      return "local value could not be encoded";
    case Kind::LockPoisoned:
      return "local database lock was poisoned";
    case Kind::UnsafeAudioPath:
      return "audio path is outside the application data directory";
  }
  return "database operation failed";
}

std::string LocalStoreError::debug() const {
  switch (kind_) {
    case Kind::Sql:
      return "Sql(" + detail_ + ")";
    case Kind::Migration:
      return "Migration(" + detail_ + ")";
    case Kind::Io:
      return "Io(" + detail_ + ")";
    case Kind::Json:
      return "Json(" + detail_ + ")";
    case Kind::LockPoisoned:
      return "LockPoisoned";
    case Kind::UnsafeAudioPath:
      return "UnsafeAudioPath";
  }
  return "Sql";
}

namespace {
// Names are matched to codes by position: this list must keep the order of ErrorCode, and the
// second template argument must stay its last enumerator.
constexpr EnumNames<ErrorCode, ErrorCode::busy> kErrorCodeNames{
    "microphone_denied",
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
    "busy",
};
}  // namespace

ErrorCode store_error_code(const LocalStoreError& error) {
  return error.is_disk_full() ? ErrorCode::disk_full : ErrorCode::database_unavailable;
}

std::string_view error_code_name(ErrorCode code) { return kErrorCodeNames.name(code); }

std::span<const std::string_view> error_code_names() { return kErrorCodeNames.names(); }

std::optional<ErrorCode> parse_error_code(std::string_view name) {
  return kErrorCodeNames.parse(name);
}

void write_value(json::Writer& w, ErrorCode code) { w.string(error_code_name(code)); }

}  // namespace corvane
