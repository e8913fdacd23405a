// The on-device speech recogniser that the native speech functions serve from: the locales it
// can transcribe (the language pickers offer only those), and, for its later users, preparing a
// locale and transcribing meeting chunks.
//
// Calls may block: an implementation answers within its own limits, and callers bound every
// call further (one call of a kind at a time, with a time limit). Implementations are safe to
// call from any thread. Objects are not copyable.
#pragma once

#include <string>
#include <vector>

#include "base/expected.hpp"

namespace corvane::platform {

enum class SpeechRecognizerError {
  // The recogniser, or the locale asked for, cannot be had on this machine.
  unavailable,
  // The recogniser is there but the call failed.
  failed,
};

class SpeechRecognizer {
 public:
  SpeechRecognizer() = default;
  SpeechRecognizer(const SpeechRecognizer&) = delete;
  SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;
  virtual ~SpeechRecognizer();

  // The identifiers of the locales the recogniser supports, language and region joined by a
  // hyphen ("en-US"), in the recogniser's own order: not sorted, not deduplicated, not
  // filtered. An empty list is a valid answer.
  virtual expected<std::vector<std::string>, SpeechRecognizerError> supported_locales() = 0;
};

// Forwards every call to another SpeechRecognizer; `target` must outlive the wrapper.
class SpeechRecognizerWrapper : public SpeechRecognizer {
 public:
  explicit SpeechRecognizerWrapper(SpeechRecognizer* target) : target_(target) {}
  expected<std::vector<std::string>, SpeechRecognizerError> supported_locales() override {
    return target_->supported_locales();
  }

 private:
  SpeechRecognizer* target_;
};

}  // namespace corvane::platform
