/*
 * Names the phases of a model installation and adjusts a recorded snapshot to what the selected
 * model and its engine report. One name table feeds the single lookup, the JSON writer and the
 * full list, so the three agree.
 */
#include "model_store/download_snapshot.hpp"

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"
#include "model_store/manifest.hpp"

namespace corvane::model_store {

namespace {
// The names stand in the enumerators' order; a new phase needs its name at the same position.
constexpr EnumNames<ModelDownloadPhase, ModelDownloadPhase::failed> kModelDownloadPhaseNames{
    "missing", "downloading", "verifying", "ready", "failed"};
}  // namespace

std::string_view model_download_phase_name(ModelDownloadPhase phase) {
  return kModelDownloadPhaseNames.name(phase);
}

ModelDownloadSnapshot reported_download_snapshot(
    ModelDownloadSnapshot recorded, std::string_view selected_model_id,
    const std::function<std::string_view()>& model_status) {
  if (selected_model_id != kModelId) {
    // Only the phase changes here; the byte counts and a recorded error go out as they were.
    recorded.phase = ModelDownloadPhase::ready;
    return recorded;
  }
  if (recorded.phase != ModelDownloadPhase::ready) return recorded;
  const std::string_view status = model_status();
  if (status == "repair_needed") {
    recorded.phase = ModelDownloadPhase::failed;
    recorded.error = ErrorCode::model_load;
  } else if (status != "ready") {
    // An unknown status string lands here too.
    recorded.phase = ModelDownloadPhase::verifying;
  }
  return recorded;
}

void write_value(json::Writer& w, ModelDownloadPhase phase) {
  w.string(model_download_phase_name(phase));
}

std::span<const std::string_view> model_download_phase_names() {
  return kModelDownloadPhaseNames.names();
}

}  // namespace corvane::model_store
