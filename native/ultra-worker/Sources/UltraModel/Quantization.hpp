// The one weight quantisation of the worker's models: 8-bit affine quantisation in groups of 64.
// The worker checks a model directory's configuration against it before it loads anything, and
// the runtime checks it again where it reads the configuration; both ask here, so that the two
// can never accept different models.
#pragma once

#include <optional>
#include <string_view>

#include "base/json_reader.hpp"

namespace corvane::ultra_model {

inline constexpr int kQuantizationBits = 8;
inline constexpr int kQuantizationGroupSize = 64;

// What breaks the rule: a member of the "quantization" object and what is wrong with it.
struct QuantizationMismatch {
  std::string_view member;   // "bits", "group_size" or "mode"
  std::string_view problem;  // "is missing", "is not an integer", "is not 8", ...
};

// Checks the "quantization" object of a model's config.json: the integer "bits" 8, the integer
// "group_size" 64, and a "mode" that is absent, not a string, or the string "affine". Answers
// the first member that breaks the rule, none when the object keeps it.
std::optional<QuantizationMismatch> check_quantization(const json::Value& quantization);

}  // namespace corvane::ultra_model
