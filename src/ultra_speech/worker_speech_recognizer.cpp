/*
 * Adapts a speech engine to the recogniser interface: it maps identifiers to locales the model
 * covers, converts the samples, and turns stop requests and engine errors into recogniser errors.
 * Preparing and transcribing follow one path: copy the engine pointer under the mutex, find the
 * locale, tie the stop token to the engine's cancel, call the engine, then look at the stop token
 * again before the result. The mutex guards only the pointer and is not held during an engine
 * call, so an engine can be attached while another is working.
 */
#include "ultra_speech/worker_speech_recognizer.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "settings/languages.hpp"
#include "settings/supported_languages.hpp"
#include "ultra_speech/engine.hpp"

namespace corvane::ultra_speech {
namespace {

using platform::SpeechRecognizerError;

// The languages of the speech model ("25 languages" in its description).
constexpr std::array<std::string_view, 25> kModelLanguages = {
    "bg", "hr", "cs", "da", "nl", "en", "et", "fi", "fr", "de", "el", "hu", "it",
    "lv", "lt", "mt", "pl", "pt", "ro", "ru", "sk", "sl", "es", "sv", "uk"};

// Compares what stands before the first hyphen, so "pt-BR" is looked up as "pt"; without a hyphen,
// find gives npos and substr keeps the whole text. The comparison is case-sensitive.
bool covered(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find('-'));
  return std::find(kModelLanguages.begin(), kModelLanguages.end(), language) !=
         kModelLanguages.end();
}

// Stops the engine's call under way when the caller gives up.
class CancelOnStop {
 public:
  // A stop requested before construction runs the cancel right here, in the constructor; a later
  // one runs it on the thread that requests the stop. Destruction waits for a cancel running on
  // another thread, so none is still using the engine once this object is gone.
  CancelOnStop(std::stop_token stop, transcription::SpeechEngine& engine)
      : callback_(std::move(stop), Cancel{&engine}) {}

 private:
  // Holds a plain pointer, so the caller must keep the engine alive for longer than the
  // CancelOnStop.
  struct Cancel {
    transcription::SpeechEngine* engine;
    void operator()() const { engine->cancel(); }
  };
  std::stop_callback<Cancel> callback_;
};

// An engine error as the recogniser reports it: a model that is not installed leaves the locale
// unavailable; anything else is a failure.
SpeechRecognizerError recognizer_error(ErrorCode code) {
  return code == ErrorCode::model_download ? SpeechRecognizerError::unavailable
                                           : SpeechRecognizerError::failed;
}

}  // namespace

const std::vector<std::string>& worker_model_locales() {
  // Built once, on the first call; the language guarantees that concurrent first callers wait for
  // it, and the list is only read afterwards.
  static const std::vector<std::string> locales = [] {
    std::vector<std::string> out;
    for (const settings::LanguageOption& option : settings::language_options()) {
      if (covered(option.locale)) out.push_back(option.locale);
    }
    return out;
  }();
  return locales;
}

WorkerSpeechRecognizer::WorkerSpeechRecognizer(std::shared_ptr<transcription::SpeechEngine> engine)
    : engine_(std::move(engine)) {}

void WorkerSpeechRecognizer::attach_engine(std::shared_ptr<transcription::SpeechEngine> engine) {
  // Declared before the lock and therefore destroyed after it: if this was the last reference, the
  // old engine is torn down with the mutex already released, and callers of engine() do not wait
  // for that.
  std::shared_ptr<transcription::SpeechEngine> replaced;
  MutexLock lock(mutex_);
  replaced = std::exchange(engine_, std::move(engine));
}

// Returns a copy of the pointer, which keeps the engine alive for the caller even if attach_engine
// replaces it meanwhile.
std::shared_ptr<transcription::SpeechEngine> WorkerSpeechRecognizer::engine() const {
  MutexLock lock(mutex_);
  return engine_;
}

std::shared_ptr<transcription::SpeechEngine> new_meeting_speech_engine(
    std::filesystem::path resource_dir, std::shared_ptr<model_store::ModelStore> store,
    Clock& clock) {
  UltraSpeechEngineOptions options;
  options.installs_model = false;
  return std::make_shared<UltraSpeechEngine>(std::move(resource_dir), std::move(store), clock,
                                             options);
}

std::shared_ptr<WorkerSpeechRecognizer> new_worker_speech_recognizer(
    std::filesystem::path resource_dir, std::shared_ptr<model_store::ModelStore> store,
    Clock& clock) {
  return std::make_shared<WorkerSpeechRecognizer>(
      new_meeting_speech_engine(std::move(resource_dir), std::move(store), clock));
}

// Does not consult the engine, so the list is the same when none is attached.
expected<std::vector<std::string>, SpeechRecognizerError>
WorkerSpeechRecognizer::supported_locales() {
  return worker_model_locales();
}

std::optional<std::string> WorkerSpeechRecognizer::servable_locale(std::string_view identifier) {
  // The matches are a temporary list owned by this loop, which is why the locale can be moved out
  // of it. The first covered match wins.
  for (settings::LanguageOption& option :
       settings::languages_matching_locales({std::string(identifier)})) {
    if (covered(option.locale)) return std::move(option.locale);
  }
  return std::nullopt;
}

expected<void, SpeechRecognizerError> WorkerSpeechRecognizer::prepare_locale(
    std::string_view identifier, std::stop_token stop) {
  const auto engine = this->engine();
  // With no engine the locale stays empty too, so the one test below answers unavailable for both
  // cases and the engine is dereferenced only when there is one.
  const std::optional<std::string> locale = engine ? servable_locale(identifier) : std::nullopt;
  if (!locale) return unexpected(SpeechRecognizerError::unavailable);
  // Registered before the test below: a stop that came earlier is caught by the test, and one that
  // comes later runs the engine's cancel. The other order would leave a gap in which a stop does
  // neither until registration.
  CancelOnStop cancel_on_stop(stop, *engine);
  if (stop.stop_requested()) return unexpected(SpeechRecognizerError::failed);
  auto prepared = engine->prepare(*locale);
  // Looked at before the result, so a stopped call reports failed whether the engine succeeded or
  // gave an error, even one that would otherwise map to unavailable.
  if (stop.stop_requested()) return unexpected(SpeechRecognizerError::failed);
  if (!prepared) return unexpected(recognizer_error(prepared.error()));
  return {};
}

expected<std::string, SpeechRecognizerError> WorkerSpeechRecognizer::transcribe(
    std::span<const std::int16_t> samples, std::string_view identifier, std::stop_token stop) {
  const auto engine = this->engine();
  const std::optional<std::string> locale = engine ? servable_locale(identifier) : std::nullopt;
  if (!locale) return unexpected(SpeechRecognizerError::unavailable);
  std::vector<float> audio(samples.size());
  // 32767 becomes exactly 1.0 and -32768 slightly less than -1.0; every 16-bit value gives a
  // finite float, as the engine requires.
  std::transform(samples.begin(), samples.end(), audio.begin(),
                 [](std::int16_t s) { return static_cast<float>(s) / 32767.0f; });
  CancelOnStop cancel_on_stop(stop, *engine);
  if (stop.stop_requested()) return unexpected(SpeechRecognizerError::failed);
  auto result = engine->transcribe(audio, *locale);
  // As in prepare_locale, a stop outranks the result, so text that was finished just before it is
  // dropped.
  if (stop.stop_requested()) return unexpected(SpeechRecognizerError::failed);
  if (!result) return unexpected(recognizer_error(result.error()));
  // The engine answers nothing for a recording without speech: an empty transcript.
  if (!*result) return std::string();
  return std::move((*result)->text);
}

}  // namespace corvane::ultra_speech
