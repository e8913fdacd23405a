// Reading history rows and recording activity days.
#include "history/sql_texts.hpp"
#include "history/store.hpp"

namespace corvane::history {

using store::Connection;
using store::Statement;
using store::StoreResult;

// Columns are read by position, 0 to 10, so each SELECT that feeds this function (one dictation,
// newest, matching) must list its columns in exactly this order.
StoreResult<DictationRecord> dictation_from_row(const Statement& row) {
  // The first failing column decides the error; later columns are not read.
  std::optional<LocalStoreError> failure;
  // After a failure the three readers return empty values without touching the row, which keeps
  // the first error and lets the assignments below run on without a check after each one.
  auto text = [&](int column) -> std::string {
    if (failure) return {};
    auto v = row.column_text(column);
    if (!v) failure = v.error();
    return v ? std::move(*v) : std::string();
  };
  auto optional_text = [&](int column) -> std::optional<std::string> {
    if (failure) return {};
    auto v = row.column_optional_text(column);
    if (!v) failure = v.error();
    return v ? std::move(*v) : std::optional<std::string>();
  };
  auto unsigned_integer = [&](int column) -> std::uint64_t {
    if (failure) return 0;
    auto v = row.column_uint64(column);
    if (!v) failure = v.error();
    return v ? *v : 0;
  };
  DictationRecord r;
  r.id = text(0);
  r.created_at_utc = text(1);
  r.transcript = text(2);
  r.detected_language = optional_text(3);
  r.duration_ms = unsigned_integer(4);
  r.source_app_name = optional_text(5);
  r.source_app_bundle_id = optional_text(6);
  r.model_id = text(7);
  r.model_revision = text(8);
  r.insertion_status = text(9);
  r.audio_relative_path = optional_text(10);
  // A partly filled record never leaves the function: one failed column turns the whole row into
  // an error.
  if (failure) return unexpected(std::move(*failure));
  return r;
}

// Two levels of answer: the outer result tells whether the lookup worked, the inner optional
// whether the row exists. release_retained_audio depends on the difference, as it deletes a file
// for a missing row but not after a failed lookup.
StoreResult<std::optional<DictationRecord>> get_dictation(const store::Repository& repository,
                                                          std::string_view id) {
  return repository.with_connection(
      [&](Connection& c) -> StoreResult<std::optional<DictationRecord>> {
        auto record = c.query_row(sql::kSelectDictation, {store::sql_text(id)}, dictation_from_row);
        if (record) return std::optional<DictationRecord>(std::move(*record));
        // The query reports a missing row as an error; here it becomes a successful empty answer.
        if (record.error().is_no_rows()) return std::optional<DictationRecord>();
        return unexpected(record.error());
      });
}

expected<std::optional<DictationRecord>, ErrorCode> get_dictation_command(
    const store::Repository& repository, std::string_view id) {
  auto record = get_dictation(repository, id);
  if (!record) return unexpected(ErrorCode::database_unavailable);
  return std::move(*record);
}

// Works on the connection it is given, so that the activity day belongs to the same transaction as
// the row that save inserts.
StoreResult<void> record_activity_day(Connection& connection, std::string_view created_at_utc) {
  auto changed =
      connection.execute_statement(sql::kRecordActivityDay, {store::sql_text(created_at_utc)});
  if (!changed) return unexpected(changed.error());
  return {};
}

}  // namespace corvane::history
