/*
 * Answers both calls with fixed values, reading neither the request nor the stop token, so no call
 * ever waits.
 */
#include "platform/linux/unavailable_language_model.hpp"

namespace corvane::platform {

LanguageModelAvailability UnavailableLanguageModel::availability() {
  return LanguageModelAvailability::absent;
}

expected<GeneratedContent, LanguageModelError> UnavailableLanguageModel::respond(
    const LanguageModelRequest&, std::stop_token) {
  return unexpected(LanguageModelError::unavailable);
}

}  // namespace corvane::platform
