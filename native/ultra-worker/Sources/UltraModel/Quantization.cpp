/*
 * Tests the quantization object member by member and answers at the first mismatch, so a wrong
 * "bits" hides a wrong "group_size" or "mode".
 */
#include "UltraModel/Quantization.hpp"

#include <nlohmann/json.hpp>

namespace corvane::ultra_model {
namespace {

// Integers written as integers only (no fraction, no exponent, no string).
std::optional<QuantizationMismatch> exact_integer(const json::Value& object, std::string_view key,
                                                  int wanted, std::string_view problem) {
  auto it = object.find(key);
  // An explicit null counts as missing, not as a wrong type.
  if (it == object.end() || it->is_null()) return QuantizationMismatch{key, "is missing"};
  auto value = json::get_int64(object, key);
  if (!value) return QuantizationMismatch{key, "is not an integer"};
  // The mismatch keeps views, so key and problem must outlive it; the calls below pass string
  // literals.
  if (*value != wanted) return QuantizationMismatch{key, problem};
  return std::nullopt;
}

}  // namespace

std::optional<QuantizationMismatch> check_quantization(const json::Value& quantization) {
  if (auto bits = exact_integer(quantization, "bits", kQuantizationBits, "is not 8")) return bits;
  if (auto group = exact_integer(quantization, "group_size", kQuantizationGroupSize, "is not 64")) {
    return group;
  }
  auto mode = quantization.find("mode");
  // An absent or non-string mode passes, but a string must match exactly: "Affine" is a mismatch.
  if (mode != quantization.end() && mode->is_string() && mode->get<std::string>() != "affine") {
    return QuantizationMismatch{"mode", "is not \"affine\""};
  }
  return std::nullopt;
}

}  // namespace corvane::ultra_model
