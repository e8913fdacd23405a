#include "lib/boundary_types.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::bindings {

json::Read<permissions::PermissionKind> read_permission_kind(const json::Value& v) {
  if (!v.is_string()) return unexpected(json::invalid_type(v, "a permission kind"));
  const auto& name = v.get_ref<const std::string&>();
  if (auto kind = permissions::parse_permission_kind(name)) return *kind;
  return unexpected(
      json::unknown_variant(name, {"microphone", "accessibility", "input_monitoring"}));
}

namespace {

// The settings record's members from its field table, each typed by the record's member (so the
// patch, whose members may all be left out, has the record's types).
std::vector<FieldDescription> app_settings_fields(bool optional) {
#define CORVANE_DESCRIBE_FIELD(key, member, codec, stored) \
  FieldDescription{key, type_text<decltype(settings::AppSettings::member)>(), optional},
  return {CORVANE_APP_SETTINGS_FIELDS(CORVANE_DESCRIBE_FIELD)};
#undef CORVANE_DESCRIBE_FIELD
}

// A record's members from its field table, for a `using Record = ...;` in scope.
#define CORVANE_DESCRIBE_MEMBER(key, member, codec, stored) \
  FieldDescription{key, type_text<decltype(Record::member)>(), false},

std::vector<FieldDescription> history_stats_fields() {
  using Record = history::HistoryStats;
  return {CORVANE_HISTORY_STATS_FIELDS(CORVANE_DESCRIBE_MEMBER)};
}

std::vector<FieldDescription> input_device_fields() {
  using Record = audio::InputDevice;
  return {CORVANE_INPUT_DEVICE_FIELDS(CORVANE_DESCRIBE_MEMBER)};
}

#undef CORVANE_DESCRIBE_MEMBER

template <class E>
TypeDescription names_of(std::string_view module, std::span<const std::string_view> names) {
  return names_description(kBoundaryName<E>, module, names);
}

}  // namespace

std::span<const TypeDescription> described_types() {
  static const std::vector<TypeDescription> types = {
      names_of<ErrorCode>("error", error_code_names()),
      record_description(kBoundaryName<history::HistoryStats>, "history", history_stats_fields()),
      record_description(kBoundaryName<audio::InputDevice>, "audio", input_device_fields()),
      names_of<settings::ShortcutMode>("settings", settings::shortcut_mode_names()),
      names_of<settings::Appearance>("settings", settings::appearance_names()),
      record_description(kBoundaryName<settings::AppSettings>, "settings",
                         app_settings_fields(false)),
      record_description(kBoundaryName<settings::AppSettingsPatch>, "settings",
                         app_settings_fields(true)),
      names_of<dictionary::DictionaryErrorCode>("dictionary", dictionary::error_code_names()),
      names_of<snippets::SnippetErrorCode>("snippets", snippets::error_code_names()),
      names_of<notetaker::NotetakerError>("notetaker", notetaker::error_names()),
      names_description("PermissionState", "permissions", permissions::permission_state_names()),
      names_of<permissions::PermissionKind>("permissions", permissions::permission_kind_names()),
      names_of<permissions::PermissionRequestOutcome>(
          "permissions", permissions::permission_request_outcome_names()),
      names_of<transcription::ModelStatus>("dictation", transcription::model_status_names()),
      names_description("InsertionStatus", "dictation", editor_insertion::insertion_status_names()),
      names_description("InsertionMethod", "dictation", editor_insertion::insertion_method_names()),
      names_description("ModelDownloadPhase", "model_store",
                        model_store::model_download_phase_names()),
      names_description("NotetakerSummaryStatus", "notetaker", notetaker::summary_status_names()),
      names_description("NotetakerSource", "notetaker", notetaker::source_names()),
  };
  return types;
}

}  // namespace corvane::bindings
