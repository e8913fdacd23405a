/*
 * Opens and closes recordings under two locks: the operation lock, tried without waiting, keeps
 * starts and stops apart, while the state lock guards the phase and the job's fields. A start
 * checks the phase, starts the recorder with the state lock free, then checks the phase again
 * before it writes the job. A stop holds the state lock from its phase check through the
 * reduction, then releases it to publish and to start the target capture. When the device or the
 * reduction fails, salvage_recording decides whether the job can be retried.
 */
#include "dictation/capture.hpp"

#include <future>
#include <system_error>
#include <utility>

#include "audio/recorder.hpp"
#include "dictation/transitions.hpp"
#include "editor_insertion/router.hpp"
#include "timing.hpp"

namespace corvane::dictation {
namespace {

// A model being checked or loaded answers busy, which handle_start_failure does not turn into an
// error phase; a model that needs repair answers model_load, which it does.
expected<void, ErrorCode> engine_ready(SpeechModels& models) {
  switch (models.selected_model_status()) {
    case ModelStatus::ready:
      return {};
    case ModelStatus::repair_needed:
      return unexpected(ErrorCode::model_load);
    case ModelStatus::checking:
    case ModelStatus::loading:
      break;
  }
  return unexpected(ErrorCode::busy);
}

// The recorder did not start: a non-busy phase becomes error {code, null, false} with a new job
// id, which is published. The previous job's fields stay as they were.
expected<void, ErrorCode> fail_start_and_publish(DictationCoordinator& coordinator,
                                                 ErrorCode code) {
  StartFailure failed;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    failed = fail_start(coordinator.state, code);
  }
  if (failed.changed) publish(coordinator, failed.snapshot);
  return {};
}

// The new job's fields, once the recorder runs; the previous job's are dropped only here.
void prepare_job(DictationCoordinator& coordinator, DictationState& state,
                 std::string started_at_utc, std::optional<std::string> practice_session_id,
                 std::string model_id) {
  state.started_at_utc = std::move(started_at_utc);
  replace_kept_recording(coordinator, state, std::nullopt);
  state.kept_transcription.reset();
  state.final_text.reset();
  state.final_html.reset();
  state.dictation_id.reset();
  state.retained_audio_path.reset();
  state.insertion_outcome.reset();
  state.words_corrected = 0;
  state.dictionary_fixes = 0;
  state.practice_session_id = std::move(practice_session_id);
  state.model_id = std::move(model_id);
}

expected<std::optional<RecordingToTranscribe>, ErrorCode> stop_recording(
    DictationCoordinator& coordinator, std::optional<std::uint64_t> session_id) {
  // Tried, not awaited: a stop that lands while a start or another stop is running answers busy at
  // once. Once taken, the lock is held through begin_transcription.
  PoisonableLock operation(coordinator.operation, std::try_to_lock);
  if (!operation) return unexpected(ErrorCode::busy);
  PoisonableLock lock(coordinator.state_lock);
  if (!lock) return unexpected(ErrorCode::busy);
  auto started = snapshot_of(coordinator.state);
  if (status_of(started.phase) != PhaseStatus::recording || !started.job_id) {
    return unexpected(ErrorCode::busy);
  }
  // Checked with both locks held, so a length-limit stop sent for session 4 answers busy once
  // session 5 is current, instead of ending the newer recording.
  if (session_id && !audio::is_current_session(*coordinator.recorder, *session_id)) {
    return unexpected(ErrorCode::busy);
  }
  const JobRef job{*started.job_id, started.revision};

  expected<audio::CapturedAudio, ErrorCode> reduced = unexpected(ErrorCode::busy);
  {
    timing::Span span("capture_stop");
    reduced = audio::stop_and_resample(*coordinator.recorder, false);
  }

  if (reduced) {
    // The move answers a snapshot with its own revision, and the steps after it name the job by
    // that revision, not by the one in `job`.
    auto transcribing = mark_transcribing(coordinator.state, job);
    if (!transcribing) {
      (void)delete_recording_file(coordinator, *reduced);
      return unexpected(ErrorCode::busy);
    }
    lock.unlock();
    // Published before the targets' capture starts: a cancel that lands during the capture is
    // then always published after it.
    publish(coordinator, *transcribing);
    return begin_transcription(coordinator,
                               {{job.job_id, transcribing->revision}, std::move(*reduced), {}});
  }

  // No speech is an ordinary end, not an error. The job passes through transcribing to cancelled
  // within one hold of the state lock, and only the cancelled snapshot is published, so listeners
  // are not told of a transcription.
  if (reduced.error() == ErrorCode::no_speech) {
    auto transcribing = mark_transcribing(coordinator.state, job);
    if (!transcribing) return unexpected(ErrorCode::busy);
    auto cancelled = mark_cancelled(coordinator.state, {job.job_id, transcribing->revision});
    if (!cancelled) return unexpected(ErrorCode::busy);
    lock.unlock();
    publish(coordinator, *cancelled);
    return std::optional<RecordingToTranscribe>();
  }

  // Salvage runs before fail_job because its answer becomes the error's retryable flag.
  bool retryable = salvage_recording(coordinator, coordinator.state);
  auto failed = fail_job(coordinator.state, job, reduced.error(), std::nullopt, retryable);
  if (!failed) return unexpected(ErrorCode::busy);
  lock.unlock();
  publish(coordinator, *failed);
  return std::optional<RecordingToTranscribe>();
}

}  // namespace

expected<DictationSnapshot, ErrorCode> capture_start(DictationCoordinator& coordinator,
                                                     std::string started_at_utc,
                                                     std::optional<std::string> device_id) {
  PoisonableLock operation(coordinator.operation, std::try_to_lock);
  if (!operation) return unexpected(ErrorCode::busy);
  {
    // An early refusal, before anything is touched. The state lock is not kept while the recorder
    // starts, so a cancel, which does not take the operation lock, can run meanwhile; the phase is
    // therefore checked again below.
    PoisonableLock lock(coordinator.state_lock);
    if (!lock || !allows_start(coordinator.state.phase)) return unexpected(ErrorCode::busy);
  }
  if (auto ready = engine_ready(*coordinator.speech_models); !ready) {
    return unexpected(ready.error());
  }
  cancel_correction_observers(coordinator);
  auto practice_session_id = pick_up_practice_session(*coordinator.practice);
  // Read once, so that the speech models and the job get the same id even if another model is
  // selected while the recorder starts; cancel later uses the job's id to pick the engine.
  auto model_id = coordinator.speech_models->selected_model_id();
  coordinator.speech_models->set_job_model_id(model_id);

  expected<std::uint64_t, ErrorCode> session = unexpected(ErrorCode::busy);
  {
    timing::Span span("capture_start");
    session = audio::start_capture_thread(*coordinator.recorder, std::move(device_id));
  }
  if (!session) {
    cancel_correction_observers(coordinator);
    // The recorder's code is answered below unless the state lock is poisoned; then no error phase
    // could be set and the answer is busy.
    if (auto failed = fail_start_and_publish(coordinator, session.error()); !failed) {
      return unexpected(failed.error());
    }
    return unexpected(session.error());
  }

  DictationSnapshot recording;
  std::optional<DictationSnapshot> lost;
  {
    PoisonableLock lock(coordinator.state_lock);
    // A running recorder is never left behind by a start that cannot go on.
    if (!lock) {
      (void)audio::stop_recorder(*coordinator.recorder);
      return unexpected(ErrorCode::busy);
    }
    reset_to_idle(coordinator.state);
    // If reset_to_idle did not bring the phase to idle, the state no longer allows a start, so the
    // recorder started above is stopped again.
    if (status_of(coordinator.state.phase) != PhaseStatus::idle) {
      lock.unlock();
      (void)audio::stop_recorder(*coordinator.recorder);
      return unexpected(ErrorCode::busy);
    }
    // started_at_utc is copied here because begin_recording still needs it.
    prepare_job(coordinator, coordinator.state, started_at_utc, std::move(practice_session_id),
                std::move(model_id));
    auto begun = begin_recording(coordinator.state, std::move(started_at_utc));
    if (!begun) {
      lock.unlock();
      (void)audio::stop_recorder(*coordinator.recorder);
      return unexpected(ErrorCode::busy);
    }
    recording = std::move(*begun);
    // A device that failed after the recorder reported its start and before the recording began
    // was told to the failure handler while there was no recording to end: end it here, or it
    // would record a dead device until the user let go.
    if (audio::session_lost(*coordinator.recorder, *session)) {
      lost = fail_recording_for_device(coordinator, coordinator.state, ErrorCode::no_microphone);
    }
  }
  // Both snapshots go out after the state lock is released, the recording first and then its
  // failure. The caller gets the recording snapshot in either case.
  publish(coordinator, recording);
  if (lost) {
    cancel_correction_observers(coordinator);
    publish(coordinator, *lost);
  }
  return recording;
}

expected<DictationSnapshot, ErrorCode> start_dictation(
    DictationCoordinator& coordinator, const store::Repository& repository,
    const std::optional<std::string>& device_id) {
  auto now = store::sqlite_utc_now(repository);
  if (!now) return unexpected(ErrorCode::database_unavailable);
  return capture_start(coordinator, std::move(*now), device_id);
}

expected<std::optional<RecordingToTranscribe>, ErrorCode> capture_stop(
    DictationCoordinator& coordinator) {
  return stop_recording(coordinator, std::nullopt);
}

expected<std::optional<RecordingToTranscribe>, ErrorCode> capture_stop_session(
    DictationCoordinator& coordinator, std::uint64_t session_id) {
  return stop_recording(coordinator, session_id);
}

expected<std::optional<RecordingToTranscribe>, ErrorCode> begin_transcription(
    DictationCoordinator& coordinator, RecordingToTranscribe recording) {
  bool practice = false;
  TargetCapture previous;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) {
      (void)delete_recording_file(coordinator, recording.recording);
      return unexpected(ErrorCode::busy);
    }
    practice = coordinator.state.practice_session_id.has_value();
    // Taken out of the state so that the wait below runs without the state lock; a cancel needs
    // that lock and would otherwise be held up until the old capture ended.
    previous = std::move(coordinator.state.target_capture);
  }
  if (previous.valid()) previous.wait();
  if (!practice) {
    const auto& context = coordinator.insertion;
    try {
      // The task holds its own copy of the handle, since it runs on after this call. share() is
      // needed because the result is waited for in two places: by wait_for_targets for this job,
      // and by the next begin_transcription.
      recording.targets = std::async(std::launch::async, [context] {
                            return editor_insertion::capture_targets(*context);
                          }).share();
    } catch (const std::system_error&) {
      // No thread to run it beside the transcription: capture here, as the user still looks at
      // the target.
      std::promise<expected<void, ErrorCode>> done;
      // The finished result goes into a ready future, so wait_for_targets treats both ways alike.
      done.set_value(editor_insertion::capture_targets(*context));
      recording.targets = done.get_future().share();
    }
    PoisonableLock lock(coordinator.state_lock);
    if (lock) coordinator.state.target_capture = recording.targets;
  }
  return std::optional<RecordingToTranscribe>(std::move(recording));
}

// An empty future stands for a job that captures nothing, and get() on one is undefined, so it is
// tested first. A shared future can be read again, so repeated calls give the same answer.
expected<void, ErrorCode> wait_for_targets(const TargetCapture& targets) {
  if (!targets.valid()) return {};
  return targets.get();
}

std::optional<DictationSnapshot> fail_recording_for_device(DictationCoordinator& coordinator,
                                                           DictationState& state, ErrorCode code) {
  auto recording = snapshot_of(state);
  if (!recording.job_id) return std::nullopt;
  bool retryable = salvage_recording(coordinator, state);
  auto failed =
      fail_job(state, {*recording.job_id, recording.revision}, code, std::nullopt, retryable);
  if (!failed) return std::nullopt;
  return std::move(*failed);
}

bool salvage_recording(DictationCoordinator& coordinator, DictationState& state) {
  auto salvaged = audio::stop_and_resample(*coordinator.recorder, true);
  if (!salvaged) {
    (void)audio::stop_recorder(*coordinator.recorder);
    return false;
  }
  // A reduction can succeed with no samples; a retry would have nothing to transcribe, so this
  // counts as not salvaged.
  if (salvaged->samples.empty()) {
    (void)delete_recording_file(coordinator, *salvaged);
    return false;
  }
  replace_kept_recording(coordinator, state, std::move(*salvaged));
  return true;
}

}  // namespace corvane::dictation
