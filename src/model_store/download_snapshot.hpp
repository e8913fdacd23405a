// The progress record of a model installation, as the front end reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "error.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::model_store {

enum class ModelDownloadPhase { missing, downloading, verifying, ready, failed };

std::string_view model_download_phase_name(ModelDownloadPhase phase);

struct ModelDownloadSnapshot {
  ModelDownloadPhase phase = ModelDownloadPhase::missing;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<ErrorCode> error;
  bool operator==(const ModelDownloadSnapshot&) const = default;
};

// {"phase","downloaded_bytes","total_bytes","error"} with the error as its code or null.
void write_value(json::Writer& w, ModelDownloadPhase phase);
void write_value(json::Writer& w, const ModelDownloadSnapshot& snapshot);

}  // namespace corvane::model_store
