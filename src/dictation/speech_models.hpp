// What a dictation needs of the speech model registry: whether the selected engine is ready to
// take a recording, which model a job is transcribed with, and stopping a model's engine.
//
// The registry implements this over its entries. Each call takes at most one of the registry's
// locks, briefly, and never waits for an engine's work, so the coordinator may call it while it
// holds its own locks. Implementations must be safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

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
};

}  // namespace corvane::dictation
