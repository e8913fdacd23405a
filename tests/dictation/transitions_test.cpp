// The phase machine as one table: every transition from every phase, with the phase it leads
// to, what happens to the job id and how much the revision moves; then the job match and the
// snapshot's one JSON form.
#include "dictation/transitions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/json_writer.hpp"
#include "base/uuid.hpp"

namespace corvane::dictation {
namespace {

using editor_insertion::InsertionStatus;
using S = PhaseStatus;

constexpr const char* kJob = "01900000-0000-7000-8000-000000000001";
// Above zero, so the job match can be tried with an older revision, 9, as well as a newer one, 11.
constexpr std::uint64_t kRevision = 10;
// Names exactly the job and revision that state_in sets up, so for a phase other than idle a
// refusal in the table comes from the phase and not from the job match.
const JobRef kPair{kJob, kRevision};

// Kept by hand: a phase missing from this list is silently skipped by the loops that walk it.
const S kAllPhases[] = {S::idle,  S::recording,      S::transcribing, S::inserting,
                        S::saved, S::practice_ready, S::cancelled,    S::error};

// Builds a phase with its fields filled in, so that a snapshot comparison would also notice a
// changed field and not just a changed status.
DictationPhase phase_value(S status) {
  switch (status) {
    case S::idle:
      return phase::Idle{};
    case S::recording:
      return phase::Recording{"2026-01-02T03:04:05.678Z"};
    case S::transcribing:
      return phase::Transcribing{};
    case S::inserting:
      return phase::Inserting{"corrected"};
    case S::saved:
      return phase::Saved{"d-1", InsertionStatus::inserted};
    case S::practice_ready:
      return phase::PracticeReady{};
    case S::cancelled:
      return phase::Cancelled{};
    case S::error:
      // Retryable and with a transcript, which both resume operations require; otherwise their
      // table rows would be refused from error.
      return phase::Error{ErrorCode::inference_failed, "raw text", true};
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return phase::Idle{};
}

// A job in `status` at revision 10; idle has no job, as after a dismissal.
DictationState state_in(S status) {
  // The result satisfies the guards on the data of a job, leaving the phase as the thing that
  // decides whether an operation is accepted.
  DictationState state;
  state.phase = phase_value(status);
  state.revision = kRevision;
  if (status != S::idle) state.job_id = kJob;
  // resume_insertion needs this text as well as the one in the error, as the recovery test shows
  // by removing it.
  state.final_text = "raw text";
  return state;
}

// What a transition does to the job id: keeps the current one, replaces it with a new UUID, or
// removes it.
enum class Id { kept, fresh, cleared };

// One row of the table. A phase listed in from must be accepted and end in to; a phase left out
// must be refused. The delta is added to the starting revision of 10.
struct Operation {
  const char* name;
  std::set<S> from;
  S to;
  Id id;
  std::uint64_t delta;
  std::function<Transition(DictationState&)> run;
};

// Rows that act for a named job pass kPair, while begin_recording, cancel_job, clear_error and the
// two resumes work on whatever state they are given. fail_job is the widest row, accepted from
// every phase but idle.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      {"begin_recording",
       {S::idle},
       S::recording,
       Id::fresh,
       1,
       [](DictationState& s) { return begin_recording(s, "2026-01-02T03:04:05.678Z"); }},
      {"mark_transcribing",
       {S::recording},
       S::transcribing,
       Id::kept,
       1,
       [](DictationState& s) { return mark_transcribing(s, kPair); }},
      {"mark_cancelled",
       {S::transcribing},
       S::cancelled,
       Id::kept,
       1,
       [](DictationState& s) { return mark_cancelled(s, kPair); }},
      {"fail_job",
       {S::recording, S::transcribing, S::inserting, S::saved, S::practice_ready, S::cancelled,
        S::error},
       S::error,
       Id::kept,
       1,
       [](DictationState& s) { return fail_job(s, kPair, ErrorCode::disk_full, "t", true); }},
      {"mark_inserting",
       {S::transcribing},
       S::inserting,
       Id::kept,
       1,
       [](DictationState& s) { return mark_inserting(s, kPair, "corrected"); }},
      {"mark_saved",
       {S::inserting},
       S::saved,
       Id::kept,
       1,
       [](DictationState& s) { return mark_saved(s, kPair, "d-2", InsertionStatus::unverified); }},
      {"mark_practice_ready",
       {S::transcribing},
       S::practice_ready,
       Id::kept,
       1,
       [](DictationState& s) { return mark_practice_ready(s, kPair, PracticeOutput{}); }},
      {"cancel_job",
       {S::recording, S::transcribing},
       S::cancelled,
       Id::kept,
       1,
       [](DictationState& s) { return cancel_job(s); }},
      {"clear_error",
       {S::error},
       S::idle,
       Id::cleared,
       1,
       [](DictationState& s) { return clear_error(s); }},
      {"resume_transcription",
       {S::error},
       S::transcribing,
       Id::kept,
       1,
       [](DictationState& s) { return resume_transcription(s); }},
      {"resume_insertion",
       {S::error},
       S::inserting,
       Id::kept,
       1,
       [](DictationState& s) { return resume_insertion(s); }},
  };
  return table;
}

// The where text names the operation and phase, since a failure reported from inside this helper
// would not show which loop pass caused it.
void expect_job_id(const DictationState& after, Id rule, const std::string& where) {
  switch (rule) {
    case Id::kept:
      EXPECT_EQ(after.job_id, std::optional<std::string>(kJob)) << where;
      break;
    case Id::fresh:
      // Guards the dereferences below. A failed ASSERT leaves only this helper, so the calling
      // test carries on.
      ASSERT_TRUE(after.job_id) << where;
      EXPECT_NE(*after.job_id, kJob) << where;
      EXPECT_TRUE(uuid::is_uuid_text(*after.job_id)) << where;
      break;
    case Id::cleared:
      EXPECT_FALSE(after.job_id) << where;
      break;
  }
}

// Runs 11 operations from 8 phases, 88 pairs in all, of which 18 are accepted and 70 refused. A
// new operation needs just a row in the table.
TEST(PhaseMachine, EveryTransitionFromEveryPhase) {
  for (const auto& op : operations()) {
    for (S from : kAllPhases) {
      std::string where = std::string(op.name) + " from " + std::string(phase_status_name(from));
      // Built anew for each pair, because an accepted operation changes the state and would spoil
      // the next pass.
      auto state = state_in(from);
      auto before = snapshot_of(state);
      auto result = op.run(state);
      if (!op.from.contains(from)) {
        ASSERT_FALSE(result) << where;
        EXPECT_EQ(snapshot_of(state), before) << where << ": a refusal changes nothing";
        // The checks below read the result's value, which a refusal does not have.
        continue;
      }
      ASSERT_TRUE(result) << where;
      EXPECT_EQ(status_of(state.phase), op.to) << where;
      // For these rows a delta of 1 takes the revision from 10 to 11.
      EXPECT_EQ(state.revision, kRevision + op.delta) << where;
      expect_job_id(state, op.id, where);
      EXPECT_EQ(*result, snapshot_of(state)) << where << ": the answer is the new snapshot";
    }
  }
}

TEST(PhaseMachine, SilentResetAndStartFailure) {
  for (S from : kAllPhases) {
    std::string where(phase_status_name(from));
    // The silent reset: saved, practice_ready and cancelled become idle without a job and with
    // the same revision; every other phase is left alone.
    {
      auto state = state_in(from);
      auto before = snapshot_of(state);
      reset_to_idle(state);
      bool resets = from == S::saved || from == S::practice_ready || from == S::cancelled;
      if (resets) {
        // Compares the whole snapshot, so a leftover job id or a revision of 11 would fail here.
        EXPECT_EQ(snapshot_of(state), (DictationSnapshot{std::nullopt, kRevision, phase::Idle{}}))
            << where;
      } else {
        EXPECT_EQ(snapshot_of(state), before) << where;
      }
    }
    // A start failure is never refused: a busy phase answers its own snapshot unchanged.
    {
      auto state = state_in(from);
      auto before = snapshot_of(state);
      auto failed = fail_start(state, ErrorCode::no_microphone);
      // Idle is not busy, and neither are the finished phases or an earlier error: a start failure
      // replaces each of those with a new error.
      bool busy = from == S::recording || from == S::transcribing || from == S::inserting;
      // changed lets the caller tell a new error from an untouched busy state, as both answers
      // carry a snapshot.
      EXPECT_EQ(failed.changed, !busy) << where;
      EXPECT_EQ(failed.snapshot, snapshot_of(state)) << where;
      if (busy) {
        EXPECT_EQ(snapshot_of(state), before) << where;
      } else {
        EXPECT_EQ(state.phase,
                  DictationPhase(phase::Error{ErrorCode::no_microphone, std::nullopt, false}))
            << where;
        EXPECT_EQ(state.revision, kRevision + 1) << where;
        // The failed start gets an id of its own, even where the state already held kJob.
        expect_job_id(state, Id::fresh, where);
      }
    }
  }
}

TEST(PhaseMachine, ResetThenRecordingRaisesTheRevisionByOneInAll) {
  auto state = state_in(S::saved);
  reset_to_idle(state);
  auto recording = begin_recording(state, "2026-01-02T03:04:05.678Z");
  ASSERT_TRUE(recording);
  // The reset leaves 10 and the recording makes it 11. Had the reset counted too, this would be
  // 12.
  EXPECT_EQ(recording->revision, kRevision + 1);
  EXPECT_NE(recording->job_id, std::optional<std::string>(kJob));
  // The pair must come from the returned snapshot: kPair still names the old job at revision 10
  // and would be refused.
  auto transcribing = mark_transcribing(state, {*recording->job_id, recording->revision});
  ASSERT_TRUE(transcribing);
  EXPECT_EQ(transcribing->revision, recording->revision + 1);
}

TEST(PhaseMachine, RecoveryGuardsLookAtTheErrorItself) {
  // Each case changes one of the three conditions: the retryable flag, the error's transcript, or
  // the state's final text. Transcription depends on the flag alone, insertion on all three.
  struct Case {
    const char* name;
    phase::Error error;
    bool has_final_text;
    bool resumes_transcription;
    bool resumes_insertion;
  } cases[] = {
      {"retryable with transcript", {ErrorCode::inference_failed, "raw", true}, true, true, true},
      {"retryable without transcript",
       {ErrorCode::inference_failed, std::nullopt, true},
       true,
       true,
       false},
      {"not retryable", {ErrorCode::insertion_failed, "raw", false}, true, false, false},
      {"no final text", {ErrorCode::inference_failed, "raw", true}, false, true, false},
  };
  for (const auto& c : cases) {
    auto state = state_in(S::error);
    state.phase = c.error;
    if (!c.has_final_text) state.final_text.reset();
    // Taken before the first resume, which on success moves the state to transcribing and would
    // make the second be refused for its phase.
    auto copy = state;
    EXPECT_EQ(resume_transcription(state).has_value(), c.resumes_transcription) << c.name;
    EXPECT_EQ(resume_insertion(copy).has_value(), c.resumes_insertion) << c.name;
    if (c.resumes_insertion) {
      // The state's final text is "raw text" and the error's transcript is "raw", so this shows
      // that the inserted text comes from the state.
      EXPECT_EQ(copy.phase, DictationPhase(phase::Inserting{"raw text"})) << c.name;
    }
  }
}

TEST(PhaseMachine, JobMatchComesBeforeThePhase) {
  struct Case {
    const char* name;
    std::optional<std::string> current_id;
    JobRef given;
    Refusal refusal;
  } cases[] = {
      {"no current job", std::nullopt, kPair, Refusal::no_current_job},
      {"another job",
       kJob,
       {"01900000-0000-7000-8000-000000000002", kRevision},
       Refusal::other_job},
      {"an id differing in case",
       kJob,
       {"01900000-0000-7000-8000-00000000000A", kRevision},
       Refusal::other_job},
      {"an older revision", kJob, {kJob, kRevision - 1}, Refusal::stale},
      {"a newer revision", kJob, {kJob, kRevision + 1}, Refusal::stale},
  };
  for (const auto& c : cases) {
    // Recording is the phase mark_transcribing accepts, so the refusals below can come only from
    // the job match.
    auto state = state_in(S::recording);
    state.job_id = c.current_id;
    auto before = snapshot_of(state);
    // match_job gives the same reason that the transition then returns as its error.
    EXPECT_EQ(match_job(state, c.given), std::optional<Refusal>(c.refusal)) << c.name;
    auto moved = mark_transcribing(state, c.given);
    ASSERT_FALSE(moved) << c.name;
    EXPECT_EQ(moved.error(), c.refusal) << c.name;
    EXPECT_EQ(snapshot_of(state), before) << c.name;
  }
  // A stage that comes back after a cancel with its older revision is refused; cancelled stays.
  auto state = state_in(S::transcribing);
  // Cancelling raises the revision from 10 to 11, which leaves kPair one behind.
  ASSERT_TRUE(cancel_job(state));
  auto late = mark_inserting(state, kPair, "late");
  ASSERT_FALSE(late);
  // Both the revision and the phase are wrong here; the answer is stale, so the match is checked
  // first.
  EXPECT_EQ(late.error(), Refusal::stale);
  EXPECT_EQ(status_of(state.phase), S::cancelled);
  // An idle state is refused even when it carries the named pair.
  auto idle = state_in(S::idle);
  // With id and revision both matching, the job match passes and only the phase is left to refuse.
  idle.job_id = kJob;
  auto refused = fail_job(idle, kPair, ErrorCode::busy, std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Refusal::wrong_phase);
}

// Pins field order and spacing, and that a missing job id is written as null instead of being left
// out.
TEST(SnapshotJson, FreshSnapshotByteForByte) {
  EXPECT_EQ(json::to_text(snapshot_of(DictationState{})),
            R"({"job_id":null,"revision":0,"phase":{"status":"idle"}})");
}

TEST(SnapshotJson, EveryPhaseTaggedByStatusThenItsFields) {
  // Filled by position, so reordering the struct's fields would shift these values. The empty rich
  // text must appear as null in the JSON.
  PracticeOutput output{"s-1", "j-1", "Hello there.", std::nullopt, "en", 2, 1500, "m", "rev",
                        1,     0};
  struct Case {
    DictationPhase phase;
    const char* json;
  } cases[] = {
      {phase::Idle{}, R"({"status":"idle"})"},
      {phase::Recording{"2026-01-02T03:04:05.678Z"},
       R"({"status":"recording","started_at_utc":"2026-01-02T03:04:05.678Z"})"},
      {phase::Transcribing{}, R"({"status":"transcribing"})"},
      {phase::Inserting{"a \"b\""}, R"({"status":"inserting","transcript":"a \"b\""})"},
      {phase::Saved{"d-1", InsertionStatus::unverified},
       R"({"status":"saved","dictation_id":"d-1","insertion_status":"unverified"})"},
      {phase::PracticeReady{output},
       R"({"status":"practice_ready","output":{"session_id":"s-1","job_id":"j-1",)"
       R"("plain_text":"Hello there.","rich_text_html":null,"detected_language":"en",)"
       R"("source_word_count":2,"duration_ms":1500,"model_id":"m","model_revision":"rev",)"
       R"("words_corrected":1,"dictionary_fixes":0}})"},
      {phase::Cancelled{}, R"({"status":"cancelled"})"},
      {phase::Error{ErrorCode::no_microphone, std::nullopt, false},
       R"({"status":"error","code":"no_microphone","transcript":null,"retryable":false})"},
      {phase::Error{ErrorCode::busy, "x", true},
       R"({"status":"error","code":"busy","transcript":"x","retryable":true})"},
  };
  for (const auto& c : cases) {
    // The largest 64-bit unsigned value must come out digit for digit; a writer going through
    // double would round it.
    DictationSnapshot snapshot{"j-1", 18446744073709551615u, c.phase};
    EXPECT_EQ(
        json::to_text(snapshot),
        std::string(R"({"job_id":"j-1","revision":18446744073709551615,"phase":)") + c.json + "}");
  }
}

}  // namespace
}  // namespace corvane::dictation
