// A scripted speech recogniser for tests: answers the locale list the test set, or the error it
// set, and counts the calls. Thread-safe.
#pragma once

#include <mutex>
#include <optional>

#include "platform/speech_recognizer.hpp"

namespace corvane::platform {

class SimSpeechRecognizer : public SpeechRecognizer {
 public:
  explicit SimSpeechRecognizer(std::vector<std::string> locales = {})
      : locales_(std::move(locales)) {}

  expected<std::vector<std::string>, SpeechRecognizerError> supported_locales() override;

  void set_supported_locales(std::vector<std::string> locales);
  // From now on supported_locales() fails with `error` (none: answers the list again).
  void fail_locale_list_with(std::optional<SpeechRecognizerError> error);
  int locale_list_calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> locales_;
  std::optional<SpeechRecognizerError> locale_list_error_;
  int locale_list_calls_ = 0;
};

}  // namespace corvane::platform
