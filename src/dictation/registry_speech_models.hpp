// The speech model registry as the dictation sees it: the coordinator's `SpeechModels` over the
// registry's selection, statuses, job model id, locale and entries.
//
// Shares the registry; safe to call from any thread, as the registry is.
#pragma once

#include <memory>

#include "base/clock.hpp"
#include "dictation/speech_models.hpp"
#include "transcription/registry.hpp"

namespace corvane::dictation {

class RegistrySpeechModels final : public SpeechModels {
 public:
  // `clock` times each transcription for the entry's last transcription time.
  explicit RegistrySpeechModels(std::shared_ptr<transcription::SpeechModelRegistry> registry,
                                Clock& clock);

  ModelStatus selected_model_status() override;
  std::string selected_model_id() override;
  void set_job_model_id(std::string model_id) override;
  void cancel_engine(std::string_view model_id) override;
  expected<transcription::Locale, ErrorCode> current_locale() override;
  expected<std::string, ErrorCode> take_job_model_id() override;
  transcription::TranscribeResult transcribe(std::string_view model_id,
                                             const transcription::Locale& locale,
                                             std::span<const float> samples) override;

 private:
  const std::shared_ptr<transcription::SpeechModelRegistry> registry_;
  Clock& clock_;
};

}  // namespace corvane::dictation
