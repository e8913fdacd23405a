#include "post_processing/on_device_correction.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string>

#include "base/json_reader.hpp"
#include "correction/correction_outputs.hpp"
#include "correction/correction_prompts.hpp"
#include "platform/language_model.hpp"
#include "unicode/white_space.hpp"

namespace corvane::post_processing {
namespace {

struct CorrectionRequest {
  std::string text;
  std::optional<std::string> locale;
};

std::optional<CorrectionRequest> decode_request(const char* request_json) {
  auto value = json::parse_strict(request_json);
  if (!value || !value->is_object()) return std::nullopt;
  auto text = value->find("text");
  if (text == value->end() || !text->is_string()) return std::nullopt;
  CorrectionRequest request{text->get<std::string>(), std::nullopt};
  auto locale = value->find("locale");
  if (locale != value->end() && !locale->is_null()) {
    if (!locale->is_string()) return std::nullopt;
    request.locale = locale->get<std::string>();
  }
  return request;
}

}  // namespace

std::int32_t correct_with_language_model(const char* request_json, char** out) {
  if (request_json == nullptr || out == nullptr) return kCorrectionNone;
  auto request = decode_request(request_json);
  if (!request || unicode::trim(request->text).empty()) return kCorrectionBadRequest;
  auto model = platform::default_language_model();
  if (!model->is_available()) return kCorrectionNone;
  const correction::CorrectionPromptDefinition prompts =
      correction::definition(correction::CorrectionPromptArm::productionReasoning, request->locale);
  platform::LanguageModelRequest asked;
  asked.instructions = prompts.instructions;
  asked.prompt = prompts.prompt(request->text);
  asked.output = correction::reasoned_corrected_transcript();
  auto answer = model->respond(asked, std::stop_token());
  if (!answer) return kCorrectionNone;
  auto text = answer->find("text");
  if (text == answer->end()) return kCorrectionNone;
  const std::string_view corrected = unicode::trim(text->second);
  if (corrected.empty()) return kCorrectionNone;
  char* copy = static_cast<char*>(std::malloc(corrected.size() + 1));
  *out = copy;
  if (copy == nullptr) return kCorrectionBadRequest;
  std::memcpy(copy, corrected.data(), corrected.size());
  copy[corrected.size()] = '\0';
  return kCorrectionOk;
}

void release_corrected_text(char* text) { std::free(text); }

OnDeviceCorrection default_on_device_correction() {
  return OnDeviceCorrection{correct_with_language_model, release_corrected_text};
}

}  // namespace corvane::post_processing
