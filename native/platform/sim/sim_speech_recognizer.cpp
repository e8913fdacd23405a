/*
 * Answers the recogniser's calls from what a test has set: a locale list, a set of installed
 * locales, two optional errors and a reply function, all guarded by one mutex. prepare_locale puts
 * a listed locale into the installed set, and transcribe looks at both before it runs the reply.
 * The two log their arguments before any check, so refused calls show up in the logs as well.
 */
#include "platform/sim/sim_speech_recognizer.hpp"

#include <algorithm>

namespace corvane::platform {

expected<std::vector<std::string>, SpeechRecognizerError> SimSpeechRecognizer::supported_locales() {
  MutexLock lock(mutex_);
  if (locale_list_error_) return unexpected(*locale_list_error_);
  return locales_;
}

// A linear search by exact text: "en_US" is not found when the list holds "en-US". The caller
// holds mutex_.
bool SimSpeechRecognizer::served(std::string_view locale) const {
  return std::find(locales_.begin(), locales_.end(), locale) != locales_.end();
}

expected<void, SpeechRecognizerError> SimSpeechRecognizer::prepare_locale(std::string_view locale,
                                                                          std::stop_token) {
  MutexLock lock(mutex_);
  prepare_calls_.emplace_back(locale);
  if (!served(locale)) return unexpected(SpeechRecognizerError::unavailable);
  if (installed_.contains(locale)) return {};
  // Counted before the outcome is looked at, so a failed installation counts too. With an error
  // set, two preparations of a missing locale give 2; with the error cleared, a third gives 3 and
  // installs it, and a fourth returns above with the count still 3.
  ++installation_requests_;
  if (installation_error_) return unexpected(*installation_error_);
  installed_.emplace(locale);
  return {};
}

expected<std::string, SpeechRecognizerError> SimSpeechRecognizer::transcribe(
    std::span<const std::int16_t> samples, std::string_view locale, std::stop_token stop) {
  TranscribeReply reply;
  {
    MutexLock lock(mutex_);
    // The span and the view only borrow the caller's memory, so the log keeps copies of its own.
    transcribe_calls_.push_back({{samples.begin(), samples.end()}, std::string(locale)});
    // Both checks are needed because the list and the installed set change independently:
    // set_supported_locales leaves installed_ alone, and set_installed accepts a locale that is
    // not listed.
    if (!served(locale) || !installed_.contains(locale)) {
      return unexpected(SpeechRecognizerError::unavailable);
    }
    // A copy, so set_transcribe_reply can replace the function while this one still runs.
    reply = transcribe_reply_;
  }
  if (!reply) return std::string();
  return reply(samples, locale, std::move(stop));
}

void SimSpeechRecognizer::set_supported_locales(std::vector<std::string> locales) {
  MutexLock lock(mutex_);
  locales_ = std::move(locales);
}

void SimSpeechRecognizer::fail_locale_list_with(std::optional<SpeechRecognizerError> error) {
  MutexLock lock(mutex_);
  locale_list_error_ = error;
}

void SimSpeechRecognizer::set_installed(const std::string& locale, bool installed) {
  MutexLock lock(mutex_);
  if (installed) {
    installed_.insert(locale);
  } else {
    installed_.erase(locale);
  }
}

void SimSpeechRecognizer::set_installation_outcome(std::optional<SpeechRecognizerError> error) {
  MutexLock lock(mutex_);
  installation_error_ = error;
}

int SimSpeechRecognizer::installation_requests() const {
  MutexLock lock(mutex_);
  return installation_requests_;
}

std::vector<std::string> SimSpeechRecognizer::prepare_calls() const {
  MutexLock lock(mutex_);
  return prepare_calls_;
}

void SimSpeechRecognizer::set_transcribe_reply(TranscribeReply reply) {
  MutexLock lock(mutex_);
  transcribe_reply_ = std::move(reply);
}

std::vector<SimSpeechRecognizer::TranscribeCall> SimSpeechRecognizer::transcribe_calls() const {
  MutexLock lock(mutex_);
  return transcribe_calls_;
}

}  // namespace corvane::platform
