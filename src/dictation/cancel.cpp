/*
 * Moves the job to cancelled under the state lock and, still holding it, stops the engine, the
 * correction and the recorder; the observers and the publishing come after the lock is released.
 */
#include "dictation/cancel.hpp"

#include "audio/recorder.hpp"
#include "dictation/transitions.hpp"

namespace corvane::dictation {

expected<DictationSnapshot, ErrorCode> cancel(DictationCoordinator& coordinator) {
  DictationSnapshot cancelled;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    // Read before cancel_job, which changes the phase: a job that was still recording has no
    // transcription to abandon.
    const bool transcribing = status_of(coordinator.state.phase) == PhaseStatus::transcribing;
    auto moved = cancel_job(coordinator.state);
    if (!moved) return unexpected(ErrorCode::busy);
    cancelled = std::move(*moved);
    if (transcribing) {
      // The model selected now is used only when the job has none noted.
      auto model_id = coordinator.state.model_id ? *coordinator.state.model_id
                                                 : coordinator.speech_models->selected_model_id();
      coordinator.speech_models->cancel_engine(model_id);
      if (coordinator.cancel_text_correction) coordinator.cancel_text_correction();
    }
    (void)audio::stop_recorder(*coordinator.recorder);
  }
  cancel_correction_observers(coordinator);
  publish(coordinator, cancelled);
  return cancelled;
}

}  // namespace corvane::dictation
