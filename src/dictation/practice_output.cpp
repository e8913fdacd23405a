/*
 * Ends a practice job by deleting its temporary recording first and only then publishing the
 * result. The facts about the dictation are moved out of the job into the output. The state lock
 * is taken just for the checks and the transition, so neither the file deletion nor the publishing
 * of the ready snapshot runs under it.
 */
#include "dictation/practice_output.hpp"

#include <utility>

#include "dictation/transitions.hpp"
#include "unicode/segments.hpp"

namespace corvane::dictation {

std::uint64_t source_word_count(std::string_view transcript) {
  return unicode::count_alphanumeric_words(transcript);
}

expected<DictationSnapshot, ErrorCode> practice_output(DictationCoordinator& coordinator,
                                                       PracticeJob practice) {
  // Counted on the engine's text, not the corrected one, so a correction that joins or splits
  // words leaves the count unchanged.
  const auto word_count = source_word_count(practice.transcription.text);

  if (auto deleted = delete_recording_file(coordinator, practice.recording); !deleted) {
    {
      PoisonableLock lock(coordinator.state_lock);
      if (!lock) return unexpected(ErrorCode::busy);
      // A value from match_job means the job was replaced; its recording must then not overwrite
      // the one the state may hold for a newer job.
      if (match_job(coordinator.state, practice.job)) return unexpected(deleted.error());
      replace_kept_recording(coordinator, coordinator.state, std::move(practice.recording));
    }
    return fail_and_emit(coordinator, practice.job, deleted.error(),
                         std::move(practice.corrected_text), false);
  }

  PracticeOutput output{
      std::move(practice.session_id),
      practice.job.job_id,
      std::move(practice.corrected_text),
      std::move(practice.corrected_html),
      std::move(practice.transcription.language),
      word_count,
      practice.recording.duration_ms,
      std::move(practice.transcription.model_id),
      std::move(practice.transcription.model_revision),
      practice.words_corrected,
      practice.dictionary_fixes,
  };
  DictationSnapshot ready;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return unexpected(ErrorCode::busy);
    auto moved = mark_practice_ready(coordinator.state, practice.job, std::move(output));
    if (!moved) return unexpected(ErrorCode::busy);
    ready = std::move(*moved);
  }
  publish(coordinator, ready);
  return ready;
}

}  // namespace corvane::dictation
