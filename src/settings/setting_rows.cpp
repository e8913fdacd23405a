/*
 * Reads and writes single rows of the settings table by key, passing database errors on to the
 * caller.
 */
#include "settings/setting_rows.hpp"

namespace corvane::settings {

store::StoreResult<std::optional<std::string>> read_setting(store::Connection& connection,
                                                            std::string_view key) {
  auto text = connection.query_row(kReadSettingSql, {store::sql_text(key)},
                                   [](store::Statement& row) { return row.column_text(0); });
  if (text) return std::optional<std::string>(std::move(*text));
  // A missing row is a success holding an empty optional, so callers can tell a setting never
  // stored from a failed query.
  if (text.error().is_no_rows()) return std::optional<std::string>();
  return unexpected(text.error());
}

store::StoreResult<void> upsert_setting(store::Connection& connection, std::string_view key,
                                        std::string_view json_text) {
  // The values bind by position: ?1 key, ?2 text, ?3 time.
  auto changed = connection.execute_statement(
      kUpsertSettingSql,
      {store::sql_text(key), store::sql_text(json_text), store::sql_text(kSettingsUpdatedAt)});
  if (!changed) return unexpected(changed.error());
  return {};
}

}  // namespace corvane::settings
