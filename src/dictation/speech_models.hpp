// What a dictation needs of the speech model registry: whether the selected engine is ready to
// take a recording, which model a job is transcribed with, stopping a model's engine, and the
// transcription itself.
//
// The registry implements this over its entries (registry_speech_models.hpp). Each call but
// `transcribe` takes at most one of the registry's locks, briefly, and never waits for an
// engine's work, so the coordinator may call it while it holds its own locks; `transcribe` runs
// the engine and must be called with no coordinator lock held. Implementations must be safe to
// call from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "error.hpp"
#include "transcription/speech_engine.hpp"

namespace corvane::dictation {

// The readiness of one engine.
enum class ModelStatus {
  checking,       // nothing known yet
  loading,        // a preparation is running
  ready,          // the last preparation succeeded
  repair_needed,  // the last preparation failed, or the status cannot be read
};

class SpeechModels {
 public:
  SpeechModels() = default;
  SpeechModels(const SpeechModels&) = delete;
  SpeechModels& operator=(const SpeechModels&) = delete;
  virtual ~SpeechModels() = default;

  // The status of the selected model's engine; repair_needed when no entry has the selected id
  // or its status cannot be read. Never prepares anything.
  virtual ModelStatus selected_model_status() = 0;
  // A copy of the selected model id (the first entry's id when the selection cannot be read).
  virtual std::string selected_model_id() = 0;
  // Makes `model_id` the model that the recording now starting is transcribed with, replacing
  // what was there; skipped when that value cannot be written.
  virtual void set_job_model_id(std::string model_id) = 0;
  // Cancels whatever the engine of the entry with exactly this id is doing (its running requests
  // fail); nothing when no entry has the id. Returns without waiting for the engine's work.
  virtual void cancel_engine(std::string_view model_id) = 0;

  // A copy of the active language (none: automatic); busy when it cannot be read.
  virtual expected<transcription::Locale, ErrorCode> current_locale() = 0;
  // Takes the model id the job was started with out (leaving none behind); the selected id when
  // there was none. busy when it cannot be read.
  virtual expected<std::string, ErrorCode> take_job_model_id() = 0;
  // Transcribes `samples` with the engine of exactly `model_id`: model_load when no entry has
  // that id or its engine does not support `locale`. The engine call's own duration is stored as
  // the entry's last transcription time, whatever its result.
  virtual transcription::TranscribeResult transcribe(std::string_view model_id,
                                                     const transcription::Locale& locale,
                                                     std::span<const float> samples) = 0;
};

}  // namespace corvane::dictation
