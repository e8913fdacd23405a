#include "settings/store.hpp"

#include <cstdio>

#include "settings/normalize.hpp"
#include "settings/setting_rows.hpp"
#include "zarqo/launch_at_login.h"

namespace corvane::settings {
namespace {

// Keeps the unreadable text under its own key and puts the normalised defaults in its place,
// in one transaction. A failure leaves both rows as they were; the load fails either way.
void replace_unreadable_settings(store::Connection& connection, const std::string& unreadable) {
  std::string defaults;
  write_app_settings_json(normalize_languages(AppSettings{}), defaults);
  auto replaced = connection.transaction([&](store::Connection& c) -> store::StoreResult<void> {
    if (auto kept = upsert_setting(c, kUnreadableAppSettingsKey, unreadable); !kept) return kept;
    return upsert_setting(c, kAppSettingsKey, defaults);
  });
  if (replaced) {
    std::fprintf(stderr,
                 "[settings] stored settings could not be read; kept them under \"%s\" and "
                 "restored the defaults\n",
                 std::string(kUnreadableAppSettingsKey).c_str());
  }
}

}  // namespace

store::StoreResult<AppSettings> load_app_settings(const store::Repository& repository) {
  auto loaded = repository.with_connection(
      [](store::Connection& connection) -> store::StoreResult<AppSettings> {
        auto text = read_setting(connection, kAppSettingsKey);
        if (!text) return unexpected(text.error());
        if (!*text) return AppSettings{};
        auto settings = read_app_settings_json(**text);
        if (!settings) {
          replace_unreadable_settings(connection, **text);
          return unexpected(LocalStoreError::json(settings.error()));
        }
        return std::move(*settings);
      });
  if (!loaded) return loaded;
  return normalize_languages(std::move(*loaded));
}

store::StoreResult<void> save_app_settings(const store::Repository& repository,
                                           const AppSettings& settings) {
  std::string text;
  text.reserve(128);
  write_app_settings_json(normalize_languages(settings), text);
  return repository.with_connection([&](store::Connection& connection) {
    return upsert_setting(connection, kAppSettingsKey, text);
  });
}

expected<bool, ErrorCode> automatic_learning_enabled(const store::Repository& repository) {
  auto settings = load_app_settings(repository);
  if (!settings) return unexpected(ErrorCode::database_unavailable);
  return settings->automatically_learn_dictionary;
}

expected<AppSettings, ErrorCode> get_settings(const store::Repository& repository) {
  auto settings = load_app_settings(repository);
  if (!settings) return unexpected(ErrorCode::database_unavailable);
  settings->launch_at_login = zarqo_launch_at_login_enabled() == 1;
  return std::move(*settings);
}

}  // namespace corvane::settings
