// The meetings' speech recogniser (the platform's SpeechRecognizer) over our own speech worker,
// run by a speech engine instance of its own: an adapter of this module's engine, so it lives
// here rather than among the platform's implementations. The application creates that engine beside
// the dictation's (its own worker process, session lock and generation, over the same model store)
// with `new_worker_speech_recognizer`, so cancelling a dictation never stops a meeting
// transcription and the other way round; both workers may run from one model directory, which the
// store keeps while either holds it.
//
// Locales: the built-in table's locales of the 25 languages the speech model covers, in table
// order, whether or not the model is installed yet. An identifier is equivalent to a listed
// locale when it equals it ignoring ASCII case, with "_" read as "-".
// Preparing succeeds when the model is installed (verified by this process) and the locale is
// listed, and then starts the worker, so the first chunk needs no model load. Nothing here
// installs or downloads the model: that is the dictation's work, outside the time limits of the
// speech functions. A stopped preparation or transcription cancels the engine, which kills its
// worker; the next call starts a new one.
//
// Samples arrive as 16-bit PCM and reach the worker as s / 32767 floats. Thread-safe; the engine
// serialises its own calls.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "model_store/model_store.hpp"
#include "platform/speech_recognizer.hpp"
#include "transcription/speech_engine.hpp"

namespace corvane::ultra_speech {

class WorkerSpeechRecognizer : public platform::SpeechRecognizer {
 public:
  // `engine` must never install the model itself: it answers model_download while the model is
  // not installed. Null stands for no engine (nothing can be prepared or transcribed:
  // unavailable).
  explicit WorkerSpeechRecognizer(std::shared_ptr<transcription::SpeechEngine> engine);

  // Gives the recogniser its engine (as the constructor's), or takes it away with null, for the
  // calls that begin from then on: the platform holds the recogniser from the start of a run, and
  // the engine exists only once setup has the model store. A call under way keeps the engine it
  // began with.
  void attach_engine(std::shared_ptr<transcription::SpeechEngine> engine);

  expected<std::vector<std::string>, platform::SpeechRecognizerError> supported_locales() override;
  expected<void, platform::SpeechRecognizerError> prepare_locale(std::string_view locale,
                                                                 std::stop_token stop) override;
  expected<std::string, platform::SpeechRecognizerError> transcribe(
      std::span<const std::int16_t> samples, std::string_view locale,
      std::stop_token stop) override;

 private:
  std::shared_ptr<transcription::SpeechEngine> engine() const;
  // The listed locale equivalent to `identifier`.
  static std::optional<std::string> servable_locale(std::string_view identifier);

  mutable Mutex mutex_;
  std::shared_ptr<transcription::SpeechEngine> engine_ GUARDED_BY(mutex_);
};

// A new worker-backed engine for the meetings, which runs the worker program below `resource_dir`
// from `store`'s verified model and never installs the model; its waits follow `clock`.
std::shared_ptr<transcription::SpeechEngine> new_meeting_speech_engine(
    std::filesystem::path resource_dir, std::shared_ptr<model_store::ModelStore> store,
    Clock& clock);
// The recogniser over a new_meeting_speech_engine.
std::shared_ptr<WorkerSpeechRecognizer> new_worker_speech_recognizer(
    std::filesystem::path resource_dir, std::shared_ptr<model_store::ModelStore> store,
    Clock& clock);

// The built-in table's locales of the languages the speech model covers, in table order.
const std::vector<std::string>& worker_model_locales();

}  // namespace corvane::ultra_speech
