// The worker's check of a model directory's "config.json" before anything is loaded: the model
// must keep the quantisation rule (UltraModel/Quantization.hpp: 8 bits in groups of 64, affine).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace corvane::worker {

// Checks the text of a "config.json": a JSON object whose "quantization" object has the integer
// "bits" 8 and the integer "group_size" 64, and a "mode" that is absent, not a string, or the
// string "affine". The error says which condition failed (for diagnostics only).
expected<void, std::string> check_model_config_text(std::string_view text);

// Reads "config.json" in `model_dir` and checks it.
expected<void, std::string> check_model_config(const std::filesystem::path& model_dir);

}  // namespace corvane::worker
