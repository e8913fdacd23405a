/*
 * Takes a stopped recording through transcription, correction, insertion and saving, or hands it
 * to the practice output after correction. The slow stages run without the state lock, so another
 * thread can cancel or replace the job meanwhile; the pipeline therefore locks again after
 * transcription and correction and checks with `match_job`, which answers a value when the job is
 * no longer current. Failures go through `fail_and_emit`, mostly after the recording was put into
 * the state so that a retry can use it. That function takes the state lock itself, so each locked
 * scope closes before it is called.
 */
#include "dictation/pipeline.hpp"

#include <string>
#include <utility>

#include "audio/audio_files.hpp"
#include "base/uuid.hpp"
#include "correction_learning/dictionary_vocabulary.hpp"
#include "correction_learning/observer.hpp"
#include "dictation/practice_output.hpp"
#include "dictation/transitions.hpp"
#include "editor_insertion/router.hpp"
#include "history/retained_audio.hpp"
#include "history/store.hpp"
#include "post_processing/correction_stage.hpp"
#include "settings/store.hpp"
#include "timing.hpp"
#include "unicode/white_space.hpp"

namespace corvane::dictation {
namespace {

using editor_insertion::InsertionOutcome;
using editor_insertion::InsertionStatus;
using Answer = expected<DictationSnapshot, ErrorCode>;

// The job is no longer current (state locked by `lock`): the current snapshot, unpublished,
// after `lock` was released and the recording's temporary WAV deleted (the deletion's code when
// that fails). Callers must hold the state lock; inside, the analysis cannot follow a lock let go
// through a reference.
Answer stale_exit(DictationCoordinator& coordinator, PoisonableLock& lock,
                  const audio::CapturedAudio& recording)
    REQUIRES(coordinator.state_lock) NO_THREAD_SAFETY_ANALYSIS {
  // Copied while the lock is still held; the file is deleted after the unlock, so no other thread
  // waits for the disk.
  auto current = snapshot_of(coordinator.state);
  lock.unlock();
  if (auto deleted = delete_recording_file(coordinator, recording); !deleted) {
    return unexpected(deleted.error());
  }
  return current;
}

// An engine's answer: the trimmed text with its facts, or the failure (no_speech for a blank
// text or no speech heard).
expected<KeptTranscription, ErrorCode> transcribe_recording(DictationCoordinator& coordinator,
                                                            const JobRef& job,
                                                            const audio::CapturedAudio& recording) {
  timing::Span span("transcription");
  auto& models = *coordinator.speech_models;
  auto locale = models.current_locale();
  if (!locale) return unexpected(locale.error());
  auto model_id = models.take_job_model_id();
  if (!model_id) return unexpected(model_id.error());
  // A cancel stops the engine the job is really transcribed with.
  if (PoisonableLock lock(coordinator.state_lock); lock && !match_job(coordinator.state, job)) {
    // Reached only while the job is still current. A poisoned lock or a stale job merely skips
    // this note; the transcription goes on and the caller finds the job stale afterwards.
    coordinator.state.model_id = *model_id;
  }
  auto result = models.transcribe(*model_id, *locale, recording.samples);
  if (!result) return unexpected(result.error());
  // The result has two layers: an error means the engine failed, while a success holding nothing
  // means it heard no speech.
  if (!*result) return unexpected(ErrorCode::no_speech);
  auto text = unicode::trim((*result)->text);
  // A text of white space alone, such as two blanks and a line break, trims to nothing and is
  // treated like silence.
  if (text.empty()) return unexpected(ErrorCode::no_speech);
  return KeptTranscription{std::string(text), std::move((*result)->model_id),
                           std::move((*result)->model_revision), std::move((*result)->language)};
}

}  // namespace

Answer run_dictation_pipeline(DictationCoordinator& coordinator, RecordingToTranscribe input) {
  const JobRef job = input.job;
  audio::CapturedAudio recording = std::move(input.recording);
  {
    PoisonableLock lock(coordinator.state_lock);
    // With the state unreachable the recording cannot be kept for a retry, so its file is removed
    // here.
    if (!lock) {
      (void)delete_recording_file(coordinator, recording);
      return unexpected(ErrorCode::busy);
    }
    if (match_job(coordinator.state, job)) return stale_exit(coordinator, lock, recording);
  }

  // A failure is not acted on yet: when both the transcription and the target capture fail, the
  // capture's error is the one reported.
  auto transcribed = transcribe_recording(coordinator, job, recording);
  // The targets were captured beside the transcription; a failed capture fails the job whatever
  // the transcript, keeping the recording for a retry.
  if (auto targets = wait_for_targets(input.targets); !targets) {
    {
      PoisonableLock lock(coordinator.state_lock);
      if (!lock) return unexpected(ErrorCode::busy);
      if (match_job(coordinator.state, job)) return stale_exit(coordinator, lock, recording);
      // Stored under the same lock as the job check above, so the kept recording of a newer job
      // can never be replaced by this one.
      replace_kept_recording(coordinator, coordinator.state, std::move(recording));
    }
    auto failed = fail_and_emit(coordinator, job, targets.error(), std::nullopt, true);
    // The hub's card offers the retry: it comes to the front, not left under the window the text
    // was meant for (a note panel stays above other windows while it has the focus).
    if (failed && coordinator.listener) coordinator.listener->show_standing_error();
    return failed;
  }
  // Silence is no error for the user: once the file is gone the job ends as cancelled. Only a file
  // that cannot be deleted turns it into a failure.
  if (!transcribed && transcribed.error() == ErrorCode::no_speech) {
    auto deleted = delete_recording_file(coordinator, recording);
    if (deleted) return cancel_without_speech(coordinator, job);
    {
      PoisonableLock lock(coordinator.state_lock);
      if (!lock) return unexpected(ErrorCode::busy);
      // Answers the deletion's error directly, because `stale_exit` would only try the same
      // deletion again.
      if (match_job(coordinator.state, job)) return unexpected(deleted.error());
      replace_kept_recording(coordinator, coordinator.state, std::move(recording));
    }
    // Marked as not retryable: the recording held no speech, so transcribing it again has nothing
    // to offer.
    return fail_and_emit(coordinator, job, deleted.error(), std::nullopt, false);
  }
  if (!transcribed) {
    {
      PoisonableLock lock(coordinator.state_lock);
      if (!lock) return unexpected(ErrorCode::busy);
      if (match_job(coordinator.state, job)) return stale_exit(coordinator, lock, recording);
      replace_kept_recording(coordinator, coordinator.state, std::move(recording));
    }
    // The recording is in the state by now, so this failure can be retried without speaking again.
    return fail_and_emit(coordinator, job, transcribed.error(), std::nullopt, true);
  }

  std::optional<std::string> practice_session_id;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    if (match_job(coordinator.state, job)) return stale_exit(coordinator, lock, recording);
    // Copied out under the lock because it steers two later steps: how the correction runs, and
    // whether the text goes to the practice output or into an editor.
    practice_session_id = coordinator.state.practice_session_id;
  }

  // The busy value is only a placeholder, as the type needs a start value; the scope below always
  // overwrites it and ends the timing span with the correction.
  expected<post_processing::CorrectionResult, ErrorCode> corrected = unexpected(ErrorCode::busy);
  {
    timing::Span span("correction");
    std::optional<std::string_view> language;
    // A view into `transcribed`, which must stay unmoved until the correction has returned.
    if (transcribed->language) language = *transcribed->language;
    corrected = post_processing::run_correction_stage(coordinator.rules, transcribed->text,
                                                      language, practice_session_id.has_value());
  }
  if (!corrected) {
    {
      PoisonableLock lock(coordinator.state_lock);
      if (!lock) return unexpected(ErrorCode::busy);
      if (match_job(coordinator.state, job)) return stale_exit(coordinator, lock, recording);
      // The uncorrected transcript becomes the final text, so a failed correction does not cost
      // the user the words.
      coordinator.state.final_text = transcribed->text;
      replace_kept_recording(coordinator, coordinator.state, std::move(recording));
    }
    return fail_and_emit(coordinator, job, corrected.error(), transcribed->text, true);
  }
  if (practice_session_id) {
    // Moves the recording, the transcript and the corrected text out of the locals, so nothing
    // after this block may run for a practice job; the return below ensures that.
    PracticeJob practice{job,
                         std::move(recording),
                         std::move(*transcribed),
                         std::move(corrected->text),
                         std::move(corrected->html),
                         corrected->words_corrected,
                         corrected->dictionary_fixes,
                         std::move(*practice_session_id)};
    return practice_output(coordinator, std::move(practice));
  }

  DictationSnapshot inserting;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    if (match_job(coordinator.state, job)) return stale_exit(coordinator, lock, recording);
    // The results and the move to inserting share one lock hold, so no other thread can see the
    // job inserting without the transcription, text and recording that `copy_saved_job` requires.
    DictationState& s = coordinator.state;
    s.kept_transcription = std::move(*transcribed);
    // Copied, not moved, because the insertion below still reads `corrected`.
    s.final_text = corrected->text;
    s.final_html = corrected->html;
    s.words_corrected = corrected->words_corrected;
    s.dictionary_fixes = corrected->dictionary_fixes;
    replace_kept_recording(coordinator, s, std::move(recording));
    auto moved = mark_inserting(s, job, corrected->text);
    if (!moved) return unexpected(ErrorCode::busy);
    inserting = std::move(*moved);
  }
  // Published before the insertion starts, so listeners can show the inserting phase while it
  // runs.
  publish(coordinator, inserting);

  std::optional<std::string_view> html;
  if (corrected->html) html = *corrected->html;
  auto outcome = insertion_stage(coordinator, corrected->text, html);
  // An insertion error becomes a failed outcome instead of ending the pipeline: the dictation is
  // still saved, and the job ends in error afterwards.
  if (!outcome) outcome = InsertionOutcome::failed(ErrorCode::insertion_failed, std::nullopt);
  // The reference is rebuilt with the revision of the inserting snapshot, because `job` still
  // carries the one the pipeline began with.
  return persistence_stage(coordinator, {job.job_id, inserting.revision}, *outcome);
}

// Follows the pattern of `fail_and_emit` with a cancelled end: observers first, the transition
// under the lock, publication after it. A refused transition answers busy and publishes nothing.
Answer cancel_without_speech(DictationCoordinator& coordinator, const JobRef& job) {
  cancel_correction_observers(coordinator);
  DictationSnapshot cancelled;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    auto moved = mark_cancelled(coordinator.state, job);
    if (!moved) return unexpected(ErrorCode::busy);
    cancelled = std::move(*moved);
  }
  publish(coordinator, cancelled);
  return cancelled;
}

// Takes no state lock and changes no job state, so other threads can read the snapshot while the
// text is being inserted.
expected<InsertionOutcome, ErrorCode> insertion_stage(DictationCoordinator& coordinator,
                                                      std::string_view text,
                                                      std::optional<std::string_view> html) {
  timing::Span span("insertion");
  return editor_insertion::insert_dictated_text(*coordinator.insertion, text, html);
}

namespace {

// What persistence saves, copied from the state.
struct SavedJob {
  std::string created_at_utc;
  KeptTranscription transcription;
  std::string final_text;
  // May be empty; persistence then skips both the retained audio and the deletion.
  std::filesystem::path wav_path;
  std::uint64_t duration_ms = 0;
  std::uint64_t words_corrected = 0;
  std::uint64_t dictionary_fixes = 0;
};

// Copies instead of moving, so the state still holds everything a retry needs when a later step of
// the saving fails.
expected<SavedJob, ErrorCode> copy_saved_job(DictationCoordinator& coordinator) {
  PoisonableLock lock(coordinator.state_lock);
  if (!lock) return unexpected(ErrorCode::busy);
  DictationState& s = coordinator.state;
  // All three parts are required; one missing, for example a kept recording already dropped, makes
  // saving impossible.
  if (!s.kept_transcription || !s.final_text || !s.kept_recording) {
    return unexpected(ErrorCode::inference_failed);
  }
  return SavedJob{s.started_at_utc.value_or(""),
                  *s.kept_transcription,
                  *s.final_text,
                  s.kept_recording->path,
                  s.kept_recording->duration_ms,
                  s.words_corrected,
                  s.dictionary_fixes};
}

// Gives the text for failures that happen before the saved copy exists; none when there is no text
// or the lock is poisoned.
std::optional<std::string> final_text_of(DictationCoordinator& coordinator) {
  PoisonableLock lock(coordinator.state_lock);
  if (!lock) return std::nullopt;
  return coordinator.state.final_text;
}

}  // namespace

// The order protects the data: the temporary WAV is deleted only after the retained audio and the
// history row are done, so a failure in those steps leaves the recording for a retry. The user is
// told of a failed insertion only after the saving.
Answer persistence_stage(DictationCoordinator& coordinator, const JobRef& job,
                         const InsertionOutcome& outcome) {
  timing::Span span("persistence");
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    // Put into the state first, so the outcome outlasts a failure below; it is cleared again once
    // the saving has succeeded.
    coordinator.state.insertion_outcome = outcome;
  }
  auto settings = settings::load_app_settings(coordinator.repository);
  if (!settings) {
    return fail_and_emit(coordinator, job, ErrorCode::database_unavailable,
                         final_text_of(coordinator), true);
  }

  // The id is reserved before anything is written, so a retry saves under the same id.
  std::string dictation_id;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    if (!coordinator.state.dictation_id) coordinator.state.dictation_id = uuid::new_v7();
    dictation_id = *coordinator.state.dictation_id;
  }

  auto saved = copy_saved_job(coordinator);
  if (!saved) {
    // Nothing a retry needs is left; the job must not stay inserting for good.
    return fail_and_emit(coordinator, job, saved.error(), final_text_of(coordinator), false);
  }

  std::optional<std::string> retained_path;
  // Audio is retained only together with a history entry: with `keep_history` off, `retain_audio`
  // has no effect.
  if (settings->keep_history && settings->retain_audio && !saved->wav_path.empty()) {
    auto retained =
        history::retain_dictation_audio(coordinator.repository, dictation_id, saved->wav_path);
    if (!retained) {
      return fail_and_emit(coordinator, job, retained.error(), saved->final_text, true);
    }
    retained_path = *retained;
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    // Remembered in the state before the row is written, so the path is not lost if that write
    // fails.
    coordinator.state.retained_audio_path = retained_path;
  }

  // With history off no row is written, but the rest still runs: the WAV is deleted and the job
  // can still end as saved.
  if (settings->keep_history) {
    history::NewDictation row;
    row.id = dictation_id;
    row.created_at_utc = saved->created_at_utc;
    row.transcript = saved->final_text;
    row.detected_language = saved->transcription.language;
    row.duration_ms = saved->duration_ms;
    row.source_app = outcome.source_app;
    row.model_id = saved->transcription.model_id;
    row.model_revision = saved->transcription.model_revision;
    row.insertion_status = outcome.status;
    // None when no audio was retained.
    row.audio_relative_path = retained_path;
    row.words_corrected = saved->words_corrected;
    row.dictionary_fixes = saved->dictionary_fixes;
    if (auto persisted = history::persist_dictation(coordinator.repository, row); !persisted) {
      return fail_and_emit(coordinator, job, persisted.error(), saved->final_text, true);
    }
  }

  if (!saved->wav_path.empty()) {
    auto deleted = audio::delete_audio_file(coordinator.repository.data_dir(), saved->wav_path);
    // Any history row is already written at this point, so the failure is marked as not retryable.
    if (!deleted) return fail_and_emit(coordinator, job, deleted.error(), saved->final_text, false);
  }
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    // The file was just deleted; this call clears the entry in the state, and a second deletion
    // tried inside it has its result ignored.
    replace_kept_recording(coordinator, coordinator.state, std::nullopt);
    coordinator.state.insertion_outcome.reset();
    coordinator.state.retained_audio_path.reset();
  }

  // The text did not reach its target, so the job ends in error even though the dictation is
  // saved. An outcome without a reason is reported as insertion_failed.
  if (outcome.status == InsertionStatus::copied || outcome.status == InsertionStatus::failed) {
    auto failed =
        fail_and_emit(coordinator, job, outcome.reason.value_or(ErrorCode::insertion_failed),
                      saved->final_text, false);
    // The text to paste stands in the hub's card: it comes to the front, not left under the
    // window the text was meant for.
    if (coordinator.listener) coordinator.listener->show_standing_error();
    return failed;
  }
  // Learning watches only text that was really inserted, and a setting that cannot be read counts
  // as off. The observer starts after the last step that may call `fail_and_emit`, which would
  // cancel it.
  if (outcome.status == InsertionStatus::inserted &&
      settings::automatic_learning_enabled(coordinator.repository).value_or(false)) {
    correction_learning::start_observer(
        *coordinator.insertion, saved->final_text, saved->transcription.language.value_or("und"),
        correction_learning::learning_context(
            correction_learning::dictionary_vocabulary(coordinator.repository)));
  }

  DictationSnapshot saved_snapshot;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    auto moved = mark_saved(coordinator.state, job, dictation_id, outcome.status);
    if (!moved) return unexpected(ErrorCode::busy);
    saved_snapshot = std::move(*moved);
  }
  publish(coordinator, saved_snapshot);
  return saved_snapshot;
}

// Runs the whole pipeline on the calling thread and returns only when it has ended.
Answer finish_recording(DictationCoordinator& coordinator) {
  auto stopped = capture_stop(coordinator);
  if (!stopped) return unexpected(stopped.error());
  // The stop succeeded but left nothing to transcribe, so the answer is the state as it stands.
  if (!*stopped) return snapshot(coordinator);
  return run_dictation_pipeline(coordinator, std::move(**stopped));
}

}  // namespace corvane::dictation
