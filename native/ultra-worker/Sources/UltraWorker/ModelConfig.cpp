#include "UltraWorker/ModelConfig.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/json_reader.hpp"

namespace corvane::worker {

expected<void, std::string> check_model_config_text(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return unexpected("config.json is not JSON: " + parsed.error());
  const json::Value& config = *parsed;
  if (!config.is_object()) return unexpected(std::string("config.json is not an object"));
  auto quantization = config.find("quantization");
  if (quantization == config.end() || !quantization->is_object()) {
    return unexpected(std::string("config.json has no quantization object"));
  }
  if (json::get_int64(*quantization, "bits") != 8) {
    return unexpected(std::string("the model is not quantised with 8 bits"));
  }
  if (json::get_int64(*quantization, "group_size") != 64) {
    return unexpected(std::string("the model's quantisation groups are not 64 wide"));
  }
  auto mode = quantization->find("mode");
  if (mode != quantization->end() && mode->is_string() && mode->get<std::string>() != "affine") {
    return unexpected(std::string("the model's quantisation mode is not affine"));
  }
  return {};
}

expected<void, std::string> check_model_config(const std::filesystem::path& model_dir) {
  std::ifstream file(model_dir / "config.json", std::ios::binary);
  if (!file) return unexpected(std::string("config.json cannot be opened"));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return unexpected(std::string("config.json cannot be read"));
  return check_model_config_text(text.str());
}

}  // namespace corvane::worker
