// The phase machine of a dictation job: every change of phase, its guard, and what it does to
// the job id and the revision.
//
// Each transition is called with the state lock held and answers the new snapshot or a refusal.
// Every transition raises the revision by exactly 1, except `reset_to_idle`, the silent reset
// that opens a new job. Transitions that name a job first match it (id byte for byte, then the
// revision) and only then check the phase they start from. Refusal reasons stay inside the
// coordinator: every caller answers them as busy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "dictation/state.hpp"

namespace corvane::dictation {

enum class Refusal {
  no_current_job,  // the state has no job id
  other_job,       // the job ids differ
  stale,           // the revisions differ
  wrong_phase,     // the phase does not allow the transition
};

using Transition = expected<DictationSnapshot, Refusal>;

// The snapshot of `state`, every text copied.
DictationSnapshot snapshot_of(const DictationState& state);

// Nothing when `job` is the current job at its revision, otherwise the refusal.
std::optional<Refusal> match_job(const DictationState& state, const JobRef& job);

// Phases from which a new recording may start: idle, saved, practice_ready, cancelled.
bool allows_start(const DictationPhase& phase);

// saved, practice_ready or cancelled → idle, job id cleared, revision unchanged; other phases
// are left alone.
void reset_to_idle(DictationState& state);
// idle → recording {started_at_utc} with a new job id.
Transition begin_recording(DictationState& state, std::string started_at_utc);

struct StartFailure {
  DictationSnapshot snapshot;
  // False when a busy phase (recording, transcribing, inserting) left the state as it was.
  bool changed = false;
};
// idle, saved, practice_ready, cancelled or error → error {code, null, false} with a new job id;
// in a busy phase nothing changes and the current snapshot is answered. Never refused.
StartFailure fail_start(DictationState& state, ErrorCode code);

// recording → transcribing.
Transition mark_transcribing(DictationState& state, const JobRef& job);
// transcribing → cancelled.
Transition mark_cancelled(DictationState& state, const JobRef& job);
// any phase but idle → error {code, transcript, retryable}.
Transition fail_job(DictationState& state, const JobRef& job, ErrorCode code,
                    std::optional<std::string> transcript, bool retryable);
// transcribing → inserting {text}.
Transition mark_inserting(DictationState& state, const JobRef& job, std::string text);
// inserting → saved {dictation id, status}.
Transition mark_saved(DictationState& state, const JobRef& job, std::string dictation_id,
                      editor_insertion::InsertionStatus status);
// transcribing → practice_ready {output}.
Transition mark_practice_ready(DictationState& state, const JobRef& job, PracticeOutput output);
// recording or transcribing → cancelled; needs a current job.
Transition cancel_job(DictationState& state);
// error → idle, job id cleared.
Transition clear_error(DictationState& state);
// error with retryable true → transcribing.
Transition resume_transcription(DictationState& state);
// error with a transcript and retryable true → inserting {final_text}; refused without one.
Transition resume_insertion(DictationState& state);

}  // namespace corvane::dictation
