/*
 * Both commands end in the same settings update; the shortcut command merely wraps its text in a
 * patch first.
 */
#include "settings_update/commands.hpp"

#include "settings_update/update.hpp"

namespace corvane::settings {

expected<AppSettings, ErrorCode> apply_settings_update(app_context::AppHandle& app,
                                                       store::Repository& repository,
                                                       const AppSettingsPatch& patch) {
  return update_settings_body(patch, app, repository);
}

expected<AppSettings, ErrorCode> update_global_shortcut(app_context::AppHandle& app,
                                                        store::Repository& repository,
                                                        const std::string& shortcut) {
  AppSettingsPatch patch;
  // Assigning engages this optional alone, so the other settings keep their stored values. An
  // empty string still counts as a change.
  patch.shortcut = shortcut;
  return apply_settings_update(app, repository, patch);
}

}  // namespace corvane::settings
