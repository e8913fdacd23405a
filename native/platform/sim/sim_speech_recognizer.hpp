// A scripted speech recogniser for tests. It serves a locale when the locale is in its list
// (exactly as written); a served locale has its assets installed or not. Preparing a locale
// whose assets are missing is one installation request, which installs them unless the test
// set another outcome. A transcription in a served, installed locale answers the test's reply
// (the empty text when none is set). Every call is recorded. Thread-safe; the reply function is
// called without the recogniser's lock held, so it may block (until its stop token is
// requested, say).
#pragma once

#include <functional>
#include <optional>
#include <set>

#include "base/mutex.hpp"
#include "platform/speech_recognizer.hpp"

namespace corvane::platform {

class SimSpeechRecognizer : public SpeechRecognizer {
 public:
  using TranscribeReply = std::function<expected<std::string, SpeechRecognizerError>(
      std::span<const std::int16_t> samples, std::string_view locale, std::stop_token stop)>;

  struct TranscribeCall {
    std::vector<std::int16_t> samples;
    std::string locale;
  };

  explicit SimSpeechRecognizer(std::vector<std::string> locales = {})
      : locales_(std::move(locales)) {}

  expected<std::vector<std::string>, SpeechRecognizerError> supported_locales() override;
  expected<void, SpeechRecognizerError> prepare_locale(std::string_view locale,
                                                       std::stop_token stop) override;
  expected<std::string, SpeechRecognizerError> transcribe(std::span<const std::int16_t> samples,
                                                          std::string_view locale,
                                                          std::stop_token stop) override;

  void set_supported_locales(std::vector<std::string> locales);
  // From now on supported_locales() fails with `error` (none: answers the list again).
  void fail_locale_list_with(std::optional<SpeechRecognizerError> error);

  void set_installed(const std::string& locale, bool installed);
  // What later installation requests give: none installs the assets; an error leaves them
  // missing and is the preparation's answer.
  void set_installation_outcome(std::optional<SpeechRecognizerError> error);
  int installation_requests() const;
  std::vector<std::string> prepare_calls() const;

  void set_transcribe_reply(TranscribeReply reply);
  std::vector<TranscribeCall> transcribe_calls() const;

 private:
  bool served(std::string_view locale) const REQUIRES(mutex_);

  mutable Mutex mutex_;
  std::vector<std::string> locales_ GUARDED_BY(mutex_);
  std::optional<SpeechRecognizerError> locale_list_error_ GUARDED_BY(mutex_);
  std::set<std::string, std::less<>> installed_ GUARDED_BY(mutex_);
  std::optional<SpeechRecognizerError> installation_error_ GUARDED_BY(mutex_);
  int installation_requests_ GUARDED_BY(mutex_) = 0;
  std::vector<std::string> prepare_calls_ GUARDED_BY(mutex_);
  TranscribeReply transcribe_reply_ GUARDED_BY(mutex_);
  std::vector<TranscribeCall> transcribe_calls_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
