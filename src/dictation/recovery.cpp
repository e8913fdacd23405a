/*
 * Gives a failed dictation its ways out of the error phase. The usual pattern is to check the
 * state and copy what is needed under the state lock, release it for work on files or the target
 * application, then lock again for the transition and publish after unlocking. An insertion
 * outcome in the state decides the route of a retry: with one, both retries lead to
 * persistence_stage; without one, the recording or the text is processed again.
 */
#include "dictation/recovery.hpp"

#include <optional>
#include <string>
#include <utility>

#include "base/uuid.hpp"
#include "dictation/capture.hpp"
#include "dictation/pipeline.hpp"
#include "dictation/transitions.hpp"
#include "editor_insertion/router.hpp"
#include "history/retained_audio.hpp"

namespace corvane::dictation {
namespace {

using editor_insertion::InsertionStatus;
using Answer = expected<DictationSnapshot, ErrorCode>;

bool is_error_phase(const DictationState& state) {
  return status_of(state.phase) == PhaseStatus::error;
}

}  // namespace

Answer retry_transcription(DictationCoordinator& coordinator) {
  PoisonableLock operation(coordinator.operation, std::try_to_lock);
  if (!operation) return unexpected(ErrorCode::busy);
  RecordingToTranscribe retry;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    if (coordinator.state.insertion_outcome) {
      // Both locks are released first because retry_insertion takes the state lock itself and
      // would otherwise wait on its own thread.
      lock.unlock();
      operation.unlock();
      return retry_insertion(coordinator);
    }
    const auto* failed = std::get_if<phase::Error>(&coordinator.state.phase);
    if (!failed || !failed->retryable) return unexpected(ErrorCode::busy);
    if (!coordinator.state.kept_recording) return unexpected(ErrorCode::inference_failed);
    // Copied, not moved: the state still holds its recording if the transition below is refused.
    retry.recording = *coordinator.state.kept_recording;
    auto resumed = resume_transcription(coordinator.state);
    if (!resumed || !resumed->job_id) return unexpected(ErrorCode::busy);
    // The revision comes from the resumed snapshot, because the pipeline compares it with the
    // coordinator's before it changes the job.
    retry.job = {*resumed->job_id, resumed->revision};
  }
  auto handed = begin_transcription(coordinator, std::move(retry));
  if (!handed) return unexpected(handed.error());
  // No recording was handed back, so there is nothing to run and the current snapshot is the
  // answer.
  if (!*handed) return snapshot(coordinator);
  publish(coordinator, snapshot(coordinator));
  // The pipeline blocks until the job ends; keeping the operation lock through it would make
  // another retry answer busy for all that time.
  operation.unlock();
  return run_dictation_pipeline(coordinator, std::move(**handed));
}

Answer retry_insertion(DictationCoordinator& coordinator) {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::string> dictation_id;
  DictationSnapshot inserting;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    DictationState& s = coordinator.state;
    // Checked before the transition, so a missing text leaves the error phase untouched.
    if (!s.final_text) return unexpected(ErrorCode::insertion_failed);
    text = *s.final_text;
    html = s.final_html;
    dictation_id = s.dictation_id;
    auto resumed = resume_insertion(s);
    if (!resumed || !resumed->job_id) return unexpected(ErrorCode::busy);
    inserting = std::move(*resumed);
  }
  publish(coordinator, inserting);
  const JobRef job{*inserting.job_id, inserting.revision};

  std::optional<editor_insertion::InsertionOutcome> stored;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    stored = coordinator.state.insertion_outcome;
  }
  // The text already reached the application: only what failed after it runs again.
  if (stored) return persistence_stage(coordinator, job, *stored);

  std::optional<std::string_view> html_view;
  if (html) html_view = *html;
  auto outcome = editor_insertion::insert_dictated_text(*coordinator.insertion, text, html_view);
  if (!outcome) return fail_and_emit(coordinator, job, outcome.error(), text, false);
  // Copied is treated like failed: both end in an error that carries the text and is not
  // retryable. The other statuses go on to saved.
  if (outcome->status == InsertionStatus::copied || outcome->status == InsertionStatus::failed) {
    return fail_and_emit(coordinator, job, outcome->reason.value_or(ErrorCode::insertion_failed),
                         text, false);
  }
  DictationSnapshot saved;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    // Reuses the id the state already held and falls back to a new one, since the saved phase
    // needs an id even though no history row is written here.
    auto moved =
        mark_saved(coordinator.state, job, dictation_id.value_or(uuid::new_v7()), outcome->status);
    if (!moved) return unexpected(ErrorCode::busy);
    saved = std::move(*moved);
  }
  publish(coordinator, saved);
  return saved;
}

// A finished step leaves its field empty and the phase changes last, so a repeated dismissal skips
// the finished clean-up and resumes at the step that failed.
Answer dismiss_error(DictationCoordinator& coordinator) {
  std::optional<std::string> retained_path;
  std::optional<std::string> dictation_id;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock || !is_error_phase(coordinator.state)) return unexpected(ErrorCode::busy);
    retained_path = coordinator.state.retained_audio_path;
    dictation_id = coordinator.state.dictation_id;
  }
  if (retained_path) {
    // The retained copy is named after the dictation id, which persistence reserves first.
    if (dictation_id) {
      if (!history::release_retained_audio(coordinator.repository, *dictation_id)) {
        return unexpected(ErrorCode::database_unavailable);
      }
    }
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    coordinator.state.retained_audio_path.reset();
  }
  cancel_correction_observers(coordinator);

  std::optional<audio::CapturedAudio> kept;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    // Taken out of the state under the lock so that the file is deleted without holding it; a
    // failed deletion below puts the recording back.
    kept = std::exchange(coordinator.state.kept_recording, std::nullopt);
  }
  if (kept) {
    if (auto deleted = delete_recording_file(coordinator, *kept); !deleted) {
      PoisonableLock lock(coordinator.state_lock);
      if (lock) replace_kept_recording(coordinator, coordinator.state, std::move(kept));
      return unexpected(deleted.error());
    }
  }

  DictationSnapshot idle;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    auto moved = clear_error(coordinator.state);
    if (!moved) return unexpected(ErrorCode::busy);
    idle = std::move(*moved);
  }
  publish(coordinator, idle);
  return idle;
}

Answer copy_clipboard_recovery(DictationCoordinator& coordinator, std::string_view job_id,
                               std::uint64_t revision) {
  DictationSnapshot idle;
  {
    // The state lock stays held through the clipboard write, so the job cannot change between the
    // check and the transition.
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    DictationState& s = coordinator.state;
    const auto* failed = std::get_if<phase::Error>(&s.phase);
    if (match_job(s, {std::string(job_id), revision}) || !failed ||
        failed->code != ErrorCode::clipboard_backup_unavailable || !failed->transcript ||
        failed->retryable) {
      return unexpected(ErrorCode::busy);
    }
    if (!s.final_text) return unexpected(ErrorCode::insertion_failed);
    // Copy first, clear after: if the clipboard write fails, the error phase and the kept text
    // remain.
    if (auto copied = editor_insertion::copy_to_clipboard(*coordinator.insertion, *s.final_text);
        !copied) {
      return unexpected(copied.error());
    }
    auto moved = clear_error(s);
    if (!moved) return unexpected(ErrorCode::busy);
    idle = std::move(*moved);
  }
  publish(coordinator, idle);
  return idle;
}

expected<void, ErrorCode> copy_transcript(DictationCoordinator& coordinator) {
  std::string text;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    if (!coordinator.state.final_text) return unexpected(ErrorCode::insertion_failed);
    // Copied out so that the clipboard write runs without the state lock.
    text = *coordinator.state.final_text;
  }
  return editor_insertion::copy_to_clipboard(*coordinator.insertion, text);
}

}  // namespace corvane::dictation
