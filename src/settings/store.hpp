// Loading and saving the user's settings record.
//
// The record is never cached: every user loads it afresh and every change saves the whole
// normalised record. Writers of the record serialise among themselves (the settings-write lock
// of the settings update); loads may run on any thread at any time and hold the repository lock
// only for the read and the parse.
//
// A stored text that cannot be read never stops a start nor loses the user's text: the load that
// meets it keeps the text under "app_settings_unreadable" (or "_2", "_3", ... when an earlier
// copy is kept there), writes the normalised defaults in its place (both in one transaction),
// says so in one line on standard error and answers the defaults.
#pragma once

#include "error.hpp"
#include "settings/app_settings.hpp"
#include "store/repository.hpp"

namespace corvane::settings {

// The stored record with its languages normalised, or the normalised defaults when nothing is
// stored (nothing is written then); the defaults also for an unreadable text (see above).
// Errors: LockPoisoned, Sql.
store::StoreResult<AppSettings> load_app_settings(const store::Repository& repository);

// Stores a normalised copy of `settings` under "app_settings"; `settings` is not changed.
// Errors: LockPoisoned, Sql.
store::StoreResult<void> save_app_settings(const store::Repository& repository,
                                           const AppSettings& settings);

// The stored `automatically_learn_dictionary`; database_unavailable when the settings cannot be
// loaded (callers treat that as false).
expected<bool, ErrorCode> automatic_learning_enabled(const store::Repository& repository);

// The body of the command take_settings_reset_notice: true once after the stored settings were
// found unreadable and reset to the defaults (the old text is kept aside), so that the hub tells
// the user once; false after that and when nothing was reset; database_unavailable when the
// notice cannot be read or marked as told.
expected<bool, ErrorCode> take_settings_reset_notice(const store::Repository& repository);

// The body of the command get_settings: the loaded record with `launch_at_login` replaced by the
// login item's live state (the stored record is not changed); database_unavailable when the
// settings cannot be loaded.
expected<AppSettings, ErrorCode> get_settings(const store::Repository& repository);

}  // namespace corvane::settings
