/*
 * Routes a settings patch and a lone shortcut change through the same update body, so both get the
 * same handling and the same error codes.
 */
#include "bindings/settings_update.hpp"

#include "settings_update/update.hpp"

namespace corvane::bindings {

expected<settings::AppSettings, ErrorCode> apply_settings_update(
    lib::AppHandle& app, store::Repository& repository, const settings::AppSettingsPatch& patch) {
  return settings::update_settings_body(patch, app, repository);
}

expected<settings::AppSettings, ErrorCode> update_global_shortcut(lib::AppHandle& app,
                                                                  store::Repository& repository,
                                                                  const std::string& shortcut) {
  // Only the shortcut is assigned; the other members stay as a default-built patch has them.
  settings::AppSettingsPatch patch;
  patch.shortcut = shortcut;
  return apply_settings_update(app, repository, patch);
}

}  // namespace corvane::bindings
