// The settings table as a small key-value store of JSON texts.
//
// One row per key ("app_settings", "onboarding_progress", "experimental_speech_model", the copy
// of an unreadable settings text and the notice of its reset). Every writer goes through
// `upsert_setting`, which also writes the fixed `updated_at_utc` text; nothing reads that column.
// Both functions run on a connection whose repository lock the caller holds.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "store/repository.hpp"

namespace corvane::settings {

inline constexpr std::string_view kAppSettingsKey = "app_settings";
inline constexpr std::string_view kOnboardingProgressKey = "onboarding_progress";
// Where an unreadable "app_settings" text is kept when the defaults replace it.
inline constexpr std::string_view kUnreadableAppSettingsKey = "app_settings_unreadable";
// Whether the user is still to be told that unreadable settings were reset: JSON true from the
// reset until the hub has told it once, then false.
inline constexpr std::string_view kSettingsResetNoticeKey = "app_settings_reset_notice";
inline constexpr std::string_view kSettingsUpdatedAt = "2026-08-08T03:00:00Z";

inline constexpr std::string_view kReadSettingSql =
    "SELECT json_value FROM settings WHERE key = ?1";
inline constexpr std::string_view kUpsertSettingSql =
    "INSERT INTO settings (key, json_value, updated_at_utc) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET json_value = excluded.json_value, "
    "updated_at_utc = excluded.updated_at_utc";
// The SQL texts of the settings store, for the test that prepares every store's texts.
inline constexpr std::array<std::string_view, 2> kSettingsSqlTexts = {kReadSettingSql,
                                                                      kUpsertSettingSql};

// The stored text under `key`, or none when there is no row. Errors: Sql.
store::StoreResult<std::optional<std::string>> read_setting(store::Connection& connection,
                                                            std::string_view key);

// Inserts the row, or replaces the text (and the fixed time) of an existing one. Errors: Sql.
store::StoreResult<void> upsert_setting(store::Connection& connection, std::string_view key,
                                        std::string_view json_text);

}  // namespace corvane::settings
