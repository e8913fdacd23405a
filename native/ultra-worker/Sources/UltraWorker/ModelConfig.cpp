/*
 * Accepts a model directory only if its config.json is a JSON object whose quantization object
 * passes check_quantization, and otherwise returns the first problem as text.
 */
#include "UltraWorker/ModelConfig.hpp"

#include <nlohmann/json.hpp>

#include "UltraModel/Quantization.hpp"
#include "base/json_reader.hpp"
#include "base/regular_file.hpp"

namespace corvane::worker {
namespace {

// Far above any real configuration; a larger file is not one.
constexpr std::uint64_t kMaxConfigBytes = 64u << 20;

}  // namespace

expected<void, std::string> check_model_config_text(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return unexpected("config.json is not JSON: " + parsed.error());
  const json::Value& config = *parsed;
  if (!config.is_object()) return unexpected(std::string("config.json is not an object"));
  auto quantization = config.find("quantization");
  // The end test must come first, as the iterator cannot be dereferenced there. A missing member
  // and one of the wrong type give the same message.
  if (quantization == config.end() || !quantization->is_object()) {
    return unexpected(std::string("config.json has no quantization object"));
  }
  // A result here means rejection: it names the offending member and what is wrong with it.
  if (auto mismatch = ultra_model::check_quantization(*quantization)) {
    return unexpected("config.json: quantization." + std::string(mismatch->member) + " " +
                      std::string(mismatch->problem));
  }
  return {};
}

expected<void, std::string> check_model_config(const std::filesystem::path& model_dir) {
  auto text = files::read_regular_file(model_dir / "config.json", kMaxConfigBytes);
  // A failed read is reported in the reader's own words.
  if (!text) return unexpected(std::move(text.error()));
  return check_model_config_text(*text);
}

}  // namespace corvane::worker
