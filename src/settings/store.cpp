#include "settings/store.hpp"

#include <cstdio>
#include <string>

#include "settings/normalize.hpp"
#include "settings/setting_rows.hpp"
#include "zarqo/launch_at_login.h"

namespace corvane::settings {
namespace {

// The first key for a kept copy that holds none yet: "app_settings_unreadable", then "_2", "_3",
// ..., so that a later damaged text never overwrites an earlier one.
store::StoreResult<std::string> free_unreadable_key(store::Connection& connection) {
  std::string key(kUnreadableAppSettingsKey);
  for (int n = 2;; ++n) {
    auto held = read_setting(connection, key);
    if (!held) return unexpected(held.error());
    if (!*held) return key;
    key = std::string(kUnreadableAppSettingsKey) + "_" + std::to_string(n);
  }
}

// Keeps the unreadable text under a key of its own and puts the normalised defaults in its
// place, in one transaction, and says so in one line. When that fails both rows stay as they
// were, and this load goes on with the defaults all the same.
void replace_unreadable_settings(store::Connection& connection, const std::string& unreadable) {
  std::string defaults;
  write_app_settings_json(normalize_languages(AppSettings{}), defaults);
  std::string kept_under;
  auto replaced = connection.transaction([&](store::Connection& c) -> store::StoreResult<void> {
    auto key = free_unreadable_key(c);
    if (!key) return unexpected(key.error());
    kept_under = *key;
    if (auto kept = upsert_setting(c, kept_under, unreadable); !kept) return kept;
    if (auto notice = upsert_setting(c, kSettingsResetNoticeKey, "true"); !notice) return notice;
    return upsert_setting(c, kAppSettingsKey, defaults);
  });
  if (replaced) {
    std::fprintf(stderr,
                 "[settings] the stored settings could not be read; kept them under \"%s\" and "
                 "went on with the defaults\n",
                 kept_under.c_str());
  } else {
    std::fprintf(stderr,
                 "[settings] the stored settings could not be read nor kept aside (%s); going on "
                 "with the defaults and leaving them as they are\n",
                 replaced.error().debug().c_str());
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
          // A damaged record must not stop the start nor lose the user's text.
          replace_unreadable_settings(connection, **text);
          return AppSettings{};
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

expected<bool, ErrorCode> take_settings_reset_notice(const store::Repository& repository) {
  auto taken = repository.with_connection([](store::Connection& connection) {
    return connection.transaction(
        [](store::Connection& c) -> store::StoreResult<bool> {
          auto notice = read_setting(c, kSettingsResetNoticeKey);
          if (!notice) return unexpected(notice.error());
          if (*notice != std::optional<std::string>("true")) return false;
          if (auto told = upsert_setting(c, kSettingsResetNoticeKey, "false"); !told) {
            return unexpected(told.error());
          }
          return true;
        },
        store::Connection::Begin::immediate);
  });
  if (!taken) return unexpected(ErrorCode::database_unavailable);
  return *taken;
}

expected<AppSettings, ErrorCode> get_settings(const store::Repository& repository) {
  auto settings = load_app_settings(repository);
  if (!settings) return unexpected(ErrorCode::database_unavailable);
  settings->launch_at_login = zarqo_launch_at_login_enabled() == ZARQO_LAUNCH_AT_LOGIN_ENABLED;
  return std::move(*settings);
}

}  // namespace corvane::settings
