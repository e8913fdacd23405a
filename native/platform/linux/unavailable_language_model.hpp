// The language model of this platform: there is no on-device model here, so it reports itself
// absent and every request is answered unavailable at once; the dictation keeps its own text and
// the meeting summary votes by its rules. Thread-safe.
#pragma once

#include "platform/language_model.hpp"

namespace corvane::platform {

class UnavailableLanguageModel : public LanguageModel {
 public:
  LanguageModelAvailability availability() override;
  expected<GeneratedContent, LanguageModelError> respond(const LanguageModelRequest& request,
                                                         std::stop_token stop) override;
};

}  // namespace corvane::platform
