// Applying a change of the user settings: more than a database write. A new shortcut is
// registered before the old one is given up, launch at login is switched in the desktop session,
// changed languages reach the speech engines, and the shortcut machinery learns the new mode;
// when a later step fails, what was already done is undone.
//
// Threads: a blocking routine for the async runtime's blocking pool, never the main thread (the
// registrations wait for it). It holds the settings-write lock throughout.
#pragma once

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "error.hpp"
#include "settings/app_settings.hpp"
#include "settings/patch.hpp"

namespace corvane::store {
class Repository;
}

namespace corvane::platform {
struct Platform;
}

namespace corvane::settings {

// Applies `patch` to the stored settings in this order: launch at login (only when the patch
// carries it), the new shortcut's registration, the languages (only when they changed), the
// save, the old shortcut's unregistration, the shortcut machinery, the windows' colour scheme (only
// when the appearance changed), the bar. Answers the new
// settings with launch_at_login as the desktop session reports it now, or:
//   database_unavailable         the lock is poisoned, the settings cannot be read or saved;
//   disk_full                    the settings cannot be saved because the disk is full;
//   system_settings_unavailable  launch at login could not be switched;
//   shortcut_conflict            the new shortcut cannot be registered;
//   the preparation's code       the selected engine cannot be prepared for the new languages.
// A failure leaves the stored settings, the registered shortcut, launch at login and the engines'
// languages as they were.
expected<AppSettings, ErrorCode> update_settings_body(const AppSettingsPatch& patch,
                                                      app_context::AppHandle& app,
                                                      const store::Repository& repository);

// Gives the windows the colour scheme of `appearance` (at start, and after an update saved a
// new one); a run without a colour scheme facility keeps the toolkit's.
void apply_appearance(const platform::Platform& platform, Appearance appearance);

}  // namespace corvane::settings
