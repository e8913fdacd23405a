#include "platform/sim/sim_speech_recognizer.hpp"

namespace corvane::platform {

expected<std::vector<std::string>, SpeechRecognizerError> SimSpeechRecognizer::supported_locales() {
  std::lock_guard lock(mutex_);
  ++locale_list_calls_;
  if (locale_list_error_) return unexpected(*locale_list_error_);
  return locales_;
}

void SimSpeechRecognizer::set_supported_locales(std::vector<std::string> locales) {
  std::lock_guard lock(mutex_);
  locales_ = std::move(locales);
}

void SimSpeechRecognizer::fail_locale_list_with(std::optional<SpeechRecognizerError> error) {
  std::lock_guard lock(mutex_);
  locale_list_error_ = error;
}

int SimSpeechRecognizer::locale_list_calls() const {
  std::lock_guard lock(mutex_);
  return locale_list_calls_;
}

}  // namespace corvane::platform
