// The progress record of a model installation, as the front end reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/record_description.hpp"
#include "error.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::model_store {

enum class ModelDownloadPhase { missing, downloading, verifying, ready, failed };

std::string_view model_download_phase_name(ModelDownloadPhase phase);
// Every phase's name, in the enumeration's order.
std::span<const std::string_view> model_download_phase_names();
inline auto describe_enum(records::Type<ModelDownloadPhase>) {
  return records::enumeration<ModelDownloadPhase>("ModelDownloadPhase",
                                                  model_download_phase_names());
}

struct ModelDownloadSnapshot {
  ModelDownloadPhase phase = ModelDownloadPhase::missing;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<ErrorCode> error;
  bool operator==(const ModelDownloadSnapshot&) const = default;
};
inline auto describe_record(records::Type<ModelDownloadSnapshot>) {
  using R = ModelDownloadSnapshot;
  return records::record<R>("ModelDownloadSnapshot", records::member("phase", &R::phase),
                            records::member("downloaded_bytes", &R::downloaded_bytes),
                            records::member("total_bytes", &R::total_bytes),
                            records::member("error", &R::error));
}

// The record as the command get_model_download_snapshot reports it, from the store's recorded
// one and the speech model registry's view: with another model selected the store's model is not
// needed ("ready"); a recorded "ready" follows the selected engine's status, which
// `model_status` answers as its wire string ("checking", "loading", "ready", "repair_needed")
// and is asked only then: "repair_needed" shows as "failed" with model_load, "checking" and
// "loading" (the worker is starting) as "verifying".
ModelDownloadSnapshot reported_download_snapshot(
    ModelDownloadSnapshot recorded, std::string_view selected_model_id,
    const std::function<std::string_view()>& model_status);

// {"phase","downloaded_bytes","total_bytes","error"} with the error as its code or null.
void write_value(json::Writer& w, ModelDownloadPhase phase);

}  // namespace corvane::model_store
