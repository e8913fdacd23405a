// The bodies of the two commands that change the settings: update_settings with the patch it
// received, update_global_shortcut with a patch whose only field is the shortcut. Both run the
// settings update of settings_update/update.hpp on the blocking pool (their command rows are
// asynchronous) and answer its result.
#pragma once

#include <string>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "error.hpp"
#include "settings/app_settings.hpp"
#include "settings/patch.hpp"

namespace corvane::store {
class Repository;
}

namespace corvane::settings {

expected<AppSettings, ErrorCode> apply_settings_update(app_context::AppHandle& app,
                                                       store::Repository& repository,
                                                       const AppSettingsPatch& patch);

// update_global_shortcut: the update with the shortcut alone (every other field unchanged).
expected<AppSettings, ErrorCode> update_global_shortcut(app_context::AppHandle& app,
                                                        store::Repository& repository,
                                                        const std::string& shortcut);

}  // namespace corvane::settings
