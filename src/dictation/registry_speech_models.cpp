/*
 * Adapts the speech model registry to the interface the dictation uses, translating its status
 * type and turning a failed lock into busy or into a skipped write. A job's model id is set here
 * and later taken once. Transcription works with the model id and locale its caller passes, not
 * with the registry's current selection.
 */
#include "dictation/registry_speech_models.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

namespace corvane::dictation {
namespace {

// Whole milliseconds of a clock interval (never negative; nanoseconds in 64 bits cannot exceed
// the unsigned range in milliseconds).
std::uint64_t whole_milliseconds(Clock::Duration elapsed) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  // Division drops the remainder, so 1,999,999 ns gives 1 ms; zero or less gives 0, which keeps
  // the unsigned cast from wrapping.
  return ns <= 0 ? 0 : static_cast<std::uint64_t>(ns) / 1'000'000u;
}

}  // namespace

RegistrySpeechModels::RegistrySpeechModels(
    std::shared_ptr<transcription::SpeechModelRegistry> registry, Clock& clock)
    : registry_(std::move(registry)), clock_(clock) {}

ModelStatus RegistrySpeechModels::selected_model_status() {
  switch (registry_->model_status()) {
    case transcription::ModelStatus::checking:
      return ModelStatus::checking;
    case transcription::ModelStatus::loading:
      return ModelStatus::loading;
    case transcription::ModelStatus::ready:
      return ModelStatus::ready;
    case transcription::ModelStatus::repair_needed:
      break;
  }
  return ModelStatus::repair_needed;
}

std::string RegistrySpeechModels::selected_model_id() { return registry_->selected_model_id(); }

void RegistrySpeechModels::set_job_model_id(std::string model_id) {
  if (auto job = registry_->job_model_id().lock()) **job = std::move(model_id);
}

void RegistrySpeechModels::cancel_engine(std::string_view model_id) {
  if (auto* entry = registry_->find_entry(model_id)) entry->engine->cancel();
}

expected<transcription::Locale, ErrorCode> RegistrySpeechModels::current_locale() {
  auto locale = registry_->locale().lock();
  if (!locale) return unexpected(ErrorCode::busy);
  return **locale;
}

expected<std::string, ErrorCode> RegistrySpeechModels::take_job_model_id() {
  std::optional<std::string> taken;
  {
    auto job = registry_->job_model_id().lock();
    if (!job) return unexpected(ErrorCode::busy);
    // The exchange empties the slot, so one job's id cannot carry over to the next; a second take
    // falls back to the selected model.
    taken = std::exchange(**job, std::nullopt);
  }
  if (taken) return std::move(*taken);
  return registry_->selected_model_id();
}

transcription::TranscribeResult RegistrySpeechModels::transcribe(
    std::string_view model_id, const transcription::Locale& locale,
    std::span<const float> samples) {
  auto* entry = registry_->find_entry(model_id);
  // An unknown model and an unsupported locale give the same code, and the engine is not run.
  if (!entry || !entry->engine->supports_locale(locale)) {
    return unexpected(ErrorCode::model_load);
  }
  const Clock::Duration started = clock_.now();
  auto result = entry->engine->transcribe(samples, locale);
  const Clock::Duration elapsed = clock_.now() - started;
  // Stored for failed results too; if the slot cannot be locked, only the timing is lost and the
  // result is still returned.
  if (auto last = entry->last_transcription_ms.lock()) **last = whole_milliseconds(elapsed);
  return result;
}

}  // namespace corvane::dictation
