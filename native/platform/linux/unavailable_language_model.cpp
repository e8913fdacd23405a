#include "platform/linux/unavailable_language_model.hpp"

namespace corvane::platform {

bool UnavailableLanguageModel::is_available() { return false; }

expected<GeneratedContent, LanguageModelError> UnavailableLanguageModel::respond(
    const LanguageModelRequest&, std::stop_token) {
  return unexpected(LanguageModelError::unavailable);
}

}  // namespace corvane::platform
