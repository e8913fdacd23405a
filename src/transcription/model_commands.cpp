/*
 * Joins the registry, which prepares and selects engines, with the stored settings and the model
 * store's download record to answer the speech model commands. Selecting is the step that changes
 * two places: the registry goes first, the stored setting second, and a failed write sends the
 * registry back to the earlier id.
 */
#include "transcription/model_commands.hpp"

#include <algorithm>

#include "base/json_writer.hpp"
#include "settings/setting_rows.hpp"

namespace corvane::transcription {

std::vector<SpeechModelInfo> list_speech_models(SpeechModelRegistry& registry) {
  return registry.list_models();
}

expected<ModelStatus, ErrorCode> get_model_status(SpeechModelRegistry& registry) {
  if (auto prepared = registry.prepare_selected_engine(); !prepared) {
    return unexpected(prepared.error());
  }
  return registry.model_status();
}

expected<std::vector<SpeechModelInfo>, ErrorCode> select_speech_model(
    SpeechModelRegistry& registry, const store::Repository& repository, std::string_view model_id) {
  // Read before select_model overwrites it, since the rollback below needs the earlier id.
  const std::string previous = registry.selected_model_id();
  if (auto selected = registry.select_model(model_id); !selected) {
    return unexpected(selected.error());
  }
  const bool recognised = std::find(kRecognisedModelIds.begin(), kRecognisedModelIds.end(),
                                    model_id) != kRecognisedModelIds.end();
  // An id the registry accepts but the list lacks is stored as kUltraModelId, while the registry
  // keeps the id it was given.
  const std::string stored = json::to_text(recognised ? model_id : kRecognisedModelIds.front());
  auto written = repository.with_connection([&](store::Connection& connection) {
    return settings::upsert_setting(connection, kSpeechModelSettingKey, stored);
  });
  if (!written) {
    (void)registry.select_model(previous);
    return unexpected(ErrorCode::database_unavailable);
  }
  return registry.list_models();
}

model_store::ModelDownloadSnapshot get_model_download_snapshot(const model_store::ModelStore& store,
                                                               SpeechModelRegistry& registry) {
  // The status goes in as a callable, so it is read only if the snapshot function asks for it.
  return model_store::reported_download_snapshot(
      store.download_snapshot(), registry.selected_model_id(),
      [&] { return model_status_name(registry.model_status()); });
}

}  // namespace corvane::transcription
