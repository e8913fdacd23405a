/*
 * Helpers that read, change and announce the shared job state. Work on the state happens in a
 * short locked scope that copies the resulting snapshot out, and the listener is called with that
 * copy once the lock is gone. A poisoned lock is answered with a value: reading gives a default
 * snapshot, failing a job gives busy. Replacing the kept recording also removes the file of the
 * old one.
 */
#include "dictation/coordinator.hpp"

#include <utility>

#include "audio/audio_files.hpp"
#include "dictation/transitions.hpp"

namespace corvane::dictation {

DictationCoordinator::DictationCoordinator(
    std::shared_ptr<audio::AudioRecorder> recorder_value,
    std::shared_ptr<SpeechModels> speech_models_value, store::Repository repository_value,
    std::shared_ptr<editor_insertion::InsertionContext> insertion_value,
    std::shared_ptr<DictationListener> listener_value,
    std::shared_ptr<PracticeRegistry> practice_value,
    std::function<void()> cancel_text_correction_value)
    : recorder(std::move(recorder_value)),
      speech_models(std::move(speech_models_value)),
      repository(std::move(repository_value)),
      insertion(std::move(insertion_value)),
      listener(std::move(listener_value)),
      practice(std::move(practice_value)),
      cancel_text_correction(std::move(cancel_text_correction_value)),
      rules(repository) {}

DictationSnapshot snapshot(DictationCoordinator& coordinator) {
  PoisonableLock lock(coordinator.state_lock);
  if (!lock) return DictationSnapshot{};
  return snapshot_of(coordinator.state);
}

void publish(DictationCoordinator& coordinator, const DictationSnapshot& snapshot) {
  if (coordinator.listener) coordinator.listener->publish_state(snapshot);
}

void cancel_correction_observers(DictationCoordinator& coordinator) {
  if (coordinator.insertion) coordinator.insertion->cancel_observers();
}

expected<void, ErrorCode> delete_recording_file(DictationCoordinator& coordinator,
                                                const audio::CapturedAudio& recording) {
  // A recording without a path has no file to remove, which counts as success, so callers need no
  // check of their own.
  if (recording.path.empty()) return {};
  return audio::delete_audio_file(coordinator.repository.data_dir(), recording.path);
}

// Takes no lock itself: `state` is guarded data, so the caller must hold the state lock, also
// while the old file is being deleted.
void replace_kept_recording(DictationCoordinator& coordinator, DictationState& state,
                            std::optional<audio::CapturedAudio> recording) {
  auto dropped = std::exchange(state.kept_recording, std::move(recording));
  if (!dropped) return;
  // Keeping the same path again must not delete it, or the state would point at a missing file.
  if (state.kept_recording && state.kept_recording->path == dropped->path) return;
  (void)delete_recording_file(coordinator, *dropped);
}

expected<DictationSnapshot, ErrorCode> fail_and_emit(DictationCoordinator& coordinator,
                                                     const JobRef& job, ErrorCode code,
                                                     std::optional<std::string> transcript,
                                                     bool retryable) {
  cancel_correction_observers(coordinator);
  DictationSnapshot failed;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    auto moved = fail_job(coordinator.state, job, code, std::move(transcript), retryable);
    // A refused transition ends here, so nothing is published for it.
    if (!moved) return unexpected(ErrorCode::busy);
    failed = std::move(*moved);
  }
  publish(coordinator, failed);
  return failed;
}

}  // namespace corvane::dictation
