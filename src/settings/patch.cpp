/*
 * Reads a JSON object into a partial settings change and merges such a change into a full record.
 * Both directions walk the settings' description and the patch's member pointers in step, so
 * position alone pairs a JSON key with its field.
 */
#include "settings/patch.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <tuple>
#include <type_traits>
#include <utility>

#include "settings/json_fields.hpp"
#include "settings/normalize.hpp"

namespace corvane::settings {

namespace {

// The patch's members, in the order of CORVANE_APP_SETTINGS_MEMBERS.
constexpr auto kChanges = std::tuple{
#define CORVANE_CHANGE_MEMBER(member) &AppSettingsPatch::member,
    CORVANE_APP_SETTINGS_MEMBERS(CORVANE_CHANGE_MEMBER)
#undef CORVANE_CHANGE_MEMBER
};

// Calls `f` with each member of the settings' description and the patch's member that changes it.
template <class F>
void for_each_change(F&& f) {
  const auto& members = records::description_of<AppSettings>().members;
  static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(members)>> ==
                    std::tuple_size_v<decltype(kChanges)>,
                "the patch has one member per member of the settings");
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::get<I>(members), std::get<I>(kChanges)), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<decltype(kChanges)>>{});
}

}  // namespace

expected<AppSettingsPatch, std::string> deserialize_settings_patch(const json::Value& value) {
  if (!value.is_object()) return unexpected(fields::invalid_type(value, "struct AppSettingsPatch"));
  AppSettingsPatch p;
  std::string error;
  bool ok = true;
  for_each_change([&](const auto& m, auto change) {
    // The `ok &&` stops reading after the first bad member, so a later one cannot overwrite its
    // message in `error`.
    ok = ok && records::read_change(value, m.key, m.read, p.*change, error);
  });
  if (!ok) return unexpected(error);
  return p;
}

AppSettings apply_settings_patch(AppSettingsPatch patch, AppSettings s) {
  for_each_change([&](const auto& m, auto change) {
    using Value = typename std::remove_cvref_t<decltype(m)>::Value;
    // Catches a reordered member list only where the swapped members differ in type.
    static_assert(std::is_same_v<decltype(change), std::optional<Value> AppSettingsPatch::*>,
                  "each patch member changes the settings member in its place");
    // Tests the outer optional only: for input_device_id a present but empty inner value is
    // assigned too, which clears the device.
    if (patch.*change) s.*m.pointer = std::move(*(patch.*change));
  });
  // Runs after the whole loop because the language is checked against the saved languages, and the
  // patch may change either.
  return normalize_languages(std::move(s));
}

}  // namespace corvane::settings
