#include "settings/patch.hpp"

#include <nlohmann/json.hpp>

#include "base/record_fields.hpp"
#include "settings/json_fields.hpp"
#include "settings/normalize.hpp"

namespace corvane::settings {

expected<AppSettingsPatch, std::string> deserialize_settings_patch(const json::Value& value) {
  if (!value.is_object()) return unexpected(fields::invalid_type(value, "struct AppSettingsPatch"));
  AppSettingsPatch p;
  std::string error;
#define CORVANE_READ_CHANGE(key, member, codec, stored) \
  &&records::read_change(value, key, fields::codec, p.member, error)
  bool ok = true CORVANE_APP_SETTINGS_FIELDS(CORVANE_READ_CHANGE);
#undef CORVANE_READ_CHANGE
  if (!ok) return unexpected(error);
  return p;
}

AppSettings apply_settings_patch(AppSettingsPatch patch, AppSettings s) {
#define CORVANE_APPLY_CHANGE(key, member, codec, stored) \
  if (patch.member) s.member = std::move(*patch.member);
  CORVANE_APP_SETTINGS_FIELDS(CORVANE_APPLY_CHANGE)
#undef CORVANE_APPLY_CHANGE
  return normalize_languages(std::move(s));
}

}  // namespace corvane::settings
