/*
 * Tests first and writes only once no test has refused, so a refused call leaves the state as it
 * was. Stages name their job by a JobRef that must match, while `cancel_job`, `clear_error` and
 * the two resumes act on whatever job is current. `advance` is the only place that raises the
 * revision, and the snapshot it returns carries the number the next JobRef needs. Only the phase,
 * the job id and the revision are written here; the kept recording, the texts and the history id
 * stay for the caller to handle.
 */
#include "dictation/transitions.hpp"

#include <utility>

#include "base/uuid.hpp"

namespace corvane::dictation {
namespace {

bool in(const DictationPhase& phase, std::initializer_list<PhaseStatus> statuses) {
  auto status = status_of(phase);
  for (auto s : statuses) {
    if (s == status) return true;
  }
  return false;
}

// Moves to `next` with the revision raised by one.
DictationSnapshot advance(DictationState& state, DictationPhase next) {
  state.phase = std::move(next);
  ++state.revision;
  return snapshot_of(state);
}

// The job match first, then the phase.
std::optional<Refusal> guard(const DictationState& state, const JobRef& job,
                             std::initializer_list<PhaseStatus> from) {
  if (auto refused = match_job(state, job)) return refused;
  if (!in(state.phase, from)) return Refusal::wrong_phase;
  return std::nullopt;
}

}  // namespace

DictationSnapshot snapshot_of(const DictationState& state) {
  return DictationSnapshot{state.job_id, state.revision, state.phase};
}

std::optional<Refusal> match_job(const DictationState& state, const JobRef& job) {
  if (!state.job_id) return Refusal::no_current_job;
  if (*state.job_id != job.job_id) return Refusal::other_job;
  // The right job is still refused once its revision has moved on: a stage holding 5 is stale
  // after a cancel raised it to 6, so its late result cannot replace the cancelled phase.
  if (state.revision != job.revision) return Refusal::stale;
  return std::nullopt;
}

// The error phase is left out, so a failed job has to leave it first, for instance through
// `clear_error`.
bool allows_start(const DictationPhase& phase) {
  return in(phase, {PhaseStatus::idle, PhaseStatus::saved, PhaseStatus::practice_ready,
                    PhaseStatus::cancelled});
}

void reset_to_idle(DictationState& state) {
  if (!in(state.phase, {PhaseStatus::saved, PhaseStatus::practice_ready, PhaseStatus::cancelled}))
    return;
  // Written directly rather than through `advance`, which would raise the revision: saved at 9
  // becomes idle at 9, and `begin_recording` then answers 10.
  state.phase = phase::Idle{};
  state.job_id.reset();
}

Transition begin_recording(DictationState& state, std::string started_at_utc) {
  if (!in(state.phase, {PhaseStatus::idle})) return unexpected(Refusal::wrong_phase);
  // Must precede `advance`, whose snapshot copies the job id.
  state.job_id = uuid::new_v7();
  return advance(state, phase::Recording{std::move(started_at_utc)});
}

StartFailure fail_start(DictationState& state, ErrorCode code) {
  // An existing error passes this test and is replaced, its transcript and retryable flag
  // included.
  if (in(state.phase, {PhaseStatus::recording, PhaseStatus::transcribing, PhaseStatus::inserting}))
    return {snapshot_of(state), false};
  state.job_id = uuid::new_v7();
  return {advance(state, phase::Error{code, std::nullopt, false}), true};
}

Transition mark_transcribing(DictationState& state, const JobRef& job) {
  if (auto refused = guard(state, job, {PhaseStatus::recording})) return unexpected(*refused);
  return advance(state, phase::Transcribing{});
}

Transition mark_cancelled(DictationState& state, const JobRef& job) {
  if (auto refused = guard(state, job, {PhaseStatus::transcribing})) return unexpected(*refused);
  return advance(state, phase::Cancelled{});
}

Transition fail_job(DictationState& state, const JobRef& job, ErrorCode code,
                    std::optional<std::string> transcript, bool retryable) {
  if (auto refused = match_job(state, job)) return unexpected(*refused);
  // Both ways back to idle clear the job id, so `match_job` normally refuses an idle state before
  // this test does.
  if (in(state.phase, {PhaseStatus::idle})) return unexpected(Refusal::wrong_phase);
  return advance(state, phase::Error{code, std::move(transcript), retryable});
}

Transition mark_inserting(DictationState& state, const JobRef& job, std::string text) {
  if (auto refused = guard(state, job, {PhaseStatus::transcribing})) return unexpected(*refused);
  return advance(state, phase::Inserting{std::move(text)});
}

Transition mark_saved(DictationState& state, const JobRef& job, std::string dictation_id,
                      editor_insertion::InsertionStatus status) {
  if (auto refused = guard(state, job, {PhaseStatus::inserting})) return unexpected(*refused);
  return advance(state, phase::Saved{std::move(dictation_id), status});
}

Transition mark_practice_ready(DictationState& state, const JobRef& job, PracticeOutput output) {
  if (auto refused = guard(state, job, {PhaseStatus::transcribing})) return unexpected(*refused);
  return advance(state, phase::PracticeReady{std::move(output)});
}

// The raised revision also makes the running stage's JobRef stale, so its next transition is
// refused. Once `mark_inserting` has run, a cancel comes too late.
Transition cancel_job(DictationState& state) {
  if (!state.job_id) return unexpected(Refusal::no_current_job);
  if (!in(state.phase, {PhaseStatus::recording, PhaseStatus::transcribing}))
    return unexpected(Refusal::wrong_phase);
  return advance(state, phase::Cancelled{});
}

Transition clear_error(DictationState& state) {
  if (!in(state.phase, {PhaseStatus::error})) return unexpected(Refusal::wrong_phase);
  state.job_id.reset();
  return advance(state, phase::Idle{});
}

Transition resume_transcription(DictationState& state) {
  // Null for any phase but error. The pointer looks into `state.phase`, so it must not be used
  // after `advance` replaces that phase.
  auto* error = std::get_if<phase::Error>(&state.phase);
  if (!error || !error->retryable) return unexpected(Refusal::wrong_phase);
  return advance(state, phase::Transcribing{});
}

Transition resume_insertion(DictationState& state) {
  auto* error = std::get_if<phase::Error>(&state.phase);
  if (!error || !error->transcript || !error->retryable || !state.final_text)
    return unexpected(Refusal::wrong_phase);
  // The error's transcript only has to be present; what goes in is `final_text`, copied so that
  // the state still has it if this insertion fails too.
  return advance(state, phase::Inserting{*state.final_text});
}

}  // namespace corvane::dictation
