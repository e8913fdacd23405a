#include "correction/text_correction.hpp"

#include <nlohmann/json.hpp>

#include "base/json_reader.hpp"
#include "correction/correction_outputs.hpp"
#include "correction/correction_prompts.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::correction {

std::optional<CorrectionRequest> decode_correction_request(std::string_view json_text) {
  auto value = json::parse_strict(unicode::to_valid_utf8(json_text));
  if (!value || !value->is_object()) return std::nullopt;
  const auto text = value->find("text");
  if (text == value->end() || !text->is_string()) return std::nullopt;
  CorrectionRequest request{text->get<std::string>(), std::nullopt};
  const auto locale = value->find("locale");
  if (locale != value->end() && !locale->is_null()) {
    if (!locale->is_string()) return std::nullopt;
    request.locale = locale->get<std::string>();
  }
  return request;
}

std::optional<std::string> request_correction(platform::LanguageModel& model,
                                              const CorrectionRequest& request,
                                              std::stop_token stop) {
  if (!model.is_available()) return std::nullopt;
  const CorrectionPromptDefinition prompts =
      definition(CorrectionPromptArm::productionReasoning, request.locale);
  platform::LanguageModelRequest model_request{
      .instructions = prompts.instructions,
      .prompt = prompts.prompt(request.text),
      .output = reasoned_corrected_transcript(),
      .includeSchemaInPrompt = true,
      .sampling = platform::SamplingMode::greedy,
  };
  auto answer = model.respond(model_request, std::move(stop));
  if (!answer) return std::nullopt;
  // The reasoning only steers the model; the text is the answer.
  const auto text = answer->find("text");
  if (text == answer->end()) return std::nullopt;
  const std::string_view corrected = unicode::trim(text->second);
  if (corrected.empty()) return std::nullopt;
  return std::string(corrected);
}

}  // namespace corvane::correction
