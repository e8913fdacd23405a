// The on-device speech recogniser behind the native speech functions: the locales it can
// transcribe (the language pickers offer only those), preparing one locale, and transcribing one
// buffer of meeting audio.
//
// Calls may block: an implementation answers within its own limits, and callers bound every
// call further (one call of a kind at a time, with a time limit) and ask a running preparation
// or transcription to stop through its stop token, which an implementation honours as soon as
// it can. Implementations are safe to call from any thread. Objects are not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/mutex.hpp"

namespace corvane::platform {

enum class SpeechRecognizerError {
  // The recogniser, or the locale asked for, cannot be had on this machine, or its assets are
  // not installed.
  unavailable,
  // The recogniser is there but the call failed, or it was stopped.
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
  // filtered. An empty list is a valid answer. Whether a locale's assets are installed does not
  // change the list.
  virtual expected<std::vector<std::string>, SpeechRecognizerError> supported_locales() = 0;

  // Makes sure the recogniser can transcribe in `locale` (an identifier as given; the
  // recogniser decides which supported locale is equivalent to it), installing its assets when
  // it can. Success: a transcription in the locale will not answer unavailable for want of
  // assets. unavailable: no equivalent supported locale, or the assets are unsupported or still
  // missing. failed: the installation failed or the call was stopped.
  virtual expected<void, SpeechRecognizerError> prepare_locale(std::string_view locale,
                                                               std::stop_token stop) = 0;

  // The plain text of `samples` (16 kHz mono, 16-bit signed PCM) in `locale`: the final results
  // joined as they come, possibly empty. Never installs assets. unavailable: no equivalent
  // supported locale, or its assets are not installed. failed: the recogniser failed or the call
  // was stopped.
  virtual expected<std::string, SpeechRecognizerError> transcribe(
      std::span<const std::int16_t> samples, std::string_view locale, std::stop_token stop) = 0;
};

// Forwards every call to another SpeechRecognizer; `target` must outlive the wrapper. A test
// derives from it to change one answer and keep the rest.
class SpeechRecognizerWrapper : public SpeechRecognizer {
 public:
  explicit SpeechRecognizerWrapper(SpeechRecognizer* target) : target_(target) {}
  expected<std::vector<std::string>, SpeechRecognizerError> supported_locales() override {
    return target_->supported_locales();
  }
  expected<void, SpeechRecognizerError> prepare_locale(std::string_view locale,
                                                       std::stop_token stop) override {
    return target_->prepare_locale(locale, std::move(stop));
  }
  expected<std::string, SpeechRecognizerError> transcribe(std::span<const std::int16_t> samples,
                                                          std::string_view locale,
                                                          std::stop_token stop) override {
    return target_->transcribe(samples, locale, std::move(stop));
  }

 private:
  SpeechRecognizer* target_;
};

// The recogniser a platform holds from the start for a recogniser that exists only later (the
// meetings' one adapts the application's speech engine, which setup makes): until one is bound,
// and after null is bound, every call answers unavailable. A call under way keeps the recogniser
// it began with. Thread-safe.
class LateBoundSpeechRecognizer final : public SpeechRecognizer {
 public:
  void bind(std::shared_ptr<SpeechRecognizer> recognizer);
  // The recogniser bound now; null when none is.
  std::shared_ptr<SpeechRecognizer> bound() const;

  expected<std::vector<std::string>, SpeechRecognizerError> supported_locales() override;
  expected<void, SpeechRecognizerError> prepare_locale(std::string_view locale,
                                                       std::stop_token stop) override;
  expected<std::string, SpeechRecognizerError> transcribe(std::span<const std::int16_t> samples,
                                                          std::string_view locale,
                                                          std::stop_token stop) override;

 private:
  mutable Mutex mutex_;
  std::shared_ptr<SpeechRecognizer> bound_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
