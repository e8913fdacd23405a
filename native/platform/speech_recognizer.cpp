/*
 * Forwards each call to the recogniser bound at that moment, or answers unavailable when there is
 * none. The lock covers only reading or swapping the pointer, so a long transcription does not
 * hold up bind().
 */
#include "platform/speech_recognizer.hpp"

#include <utility>

namespace corvane::platform {

void LateBoundSpeechRecognizer::bind(std::shared_ptr<SpeechRecognizer> recognizer) {
  // The one let go ends after the lock: its engine may take a while to stop.
  std::shared_ptr<SpeechRecognizer> replaced;
  // Declared after `replaced`, so it is destroyed first and the mutex is free when the old pointer
  // is released.
  MutexLock lock(mutex_);
  replaced = std::exchange(bound_, std::move(recognizer));
}

// Returns a shared owner, which keeps the recogniser alive through a forwarded call even if bind()
// replaces it meanwhile.
std::shared_ptr<SpeechRecognizer> LateBoundSpeechRecognizer::bound() const {
  MutexLock lock(mutex_);
  return bound_;
}

expected<std::vector<std::string>, SpeechRecognizerError>
LateBoundSpeechRecognizer::supported_locales() {
  auto recognizer = bound();
  if (!recognizer) return unexpected(SpeechRecognizerError::unavailable);
  return recognizer->supported_locales();
}

expected<void, SpeechRecognizerError> LateBoundSpeechRecognizer::prepare_locale(
    std::string_view locale, std::stop_token stop) {
  auto recognizer = bound();
  if (!recognizer) return unexpected(SpeechRecognizerError::unavailable);
  return recognizer->prepare_locale(locale, std::move(stop));
}

expected<std::string, SpeechRecognizerError> LateBoundSpeechRecognizer::transcribe(
    std::span<const std::int16_t> samples, std::string_view locale, std::stop_token stop) {
  auto recognizer = bound();
  if (!recognizer) return unexpected(SpeechRecognizerError::unavailable);
  return recognizer->transcribe(samples, locale, std::move(stop));
}

}  // namespace corvane::platform
