// Capture start and stop and the cancel over the real recorder on a simulated microphone: what
// each operation answers from every phase, what it publishes, and what becomes of the recording.
#include "dictation/capture.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/uuid.hpp"
#include "dictation/cancel.hpp"
#include "dictation/pipeline.hpp"
#include "dictation_fixture.hpp"

namespace corvane::dictation {
namespace {

using namespace testing;
using S = PhaseStatus;

// Drives start, stop, cancel and the pipeline against one coordinator and checks four things they
// share: the state behind state_lock, the snapshots the listener received, the recorder's
// microphone flag and the recording files on disk. A recording test adds a microphone, starts, and
// calls reach_hold before it stops or cancels, so that audio has arrived. Clearing the listener
// just before the operation leaves only that operation's snapshots to compare. A stop hands its
// recording to the caller, which passes it to the pipeline or removes the file, while the
// insertion targets arrive separately and have to be waited for.
const S kAllPhases[] = {S::idle,  S::recording,      S::transcribing, S::inserting,
                        S::saved, S::practice_ready, S::cancelled,    S::error};

enum class Op { start, stop, cancel };

const char* op_name(Op op) {
  switch (op) {
    case Op::start:
      return "start";
    case Op::stop:
      return "stop";
    case Op::cancel:
      return "cancel";
  }
  // The switch has no default, so this covers a value outside the enumerators.
  return "";
}

// Three operations from eight phases make 24 combinations. The table allows 4 + 1 + 2 = 7 of them,
// and the other 17 have to answer busy and change nothing. A new phase belongs in kAllPhases and,
// where it is permitted, in the allowed sets.
TEST(CaptureOperations, FromEveryPhase) {
  struct Row {
    Op op;
    std::set<S> allowed;
    S to;
  } rows[] = {
      {Op::start, {S::idle, S::saved, S::practice_ready, S::cancelled}, S::recording},
      {Op::stop, {S::recording}, S::transcribing},
      {Op::cancel, {S::recording, S::transcribing}, S::cancelled},
  };
  for (const auto& row : rows) {
    for (S from : kAllPhases) {
      std::string where =
          std::string(op_name(row.op)) + " from " + std::string(phase_status_name(from));
      // A fresh world for each combination keeps revisions, job ids and files of one from reaching
      // the next.
      DictationWorld w;
      w.add_microphone(0.5f);
      // A recording has to be started for real, because the stop below must find captured speech
      // and return a file. The other phases can simply be set.
      if (from == S::recording) {
        ASSERT_TRUE(w.start()) << where;
        w.reach_hold();
      } else {
        w.put_in_phase(from);
      }
      // The start in the set-up has published a snapshot of its own, which would otherwise be
      // counted as the operation's.
      w.listener_->clear();
      auto before = snapshot(*w.coordinator_);

      // Exactly one of these two is filled: the error of a refusal, or the revision in the
      // operation's answer.
      std::optional<ErrorCode> error;
      std::optional<std::uint64_t> answered_revision;
      switch (row.op) {
        case Op::start: {
          // Held at its first second: run on, the simulated microphone would end the recording
          // before the snapshot below on a loaded machine.
          auto r = w.start();
          if (r)
            answered_revision = r->revision;
          else
            error = r.error();
          break;
        }
        case Op::stop: {
          auto r = capture_stop(*w.coordinator_);
          if (r) {
            // The stop has two layers of result: the outer one carries an error, the inner one is
            // empty when the stop succeeded but left nothing to transcribe.
            ASSERT_TRUE(*r) << where << ": speech makes a recording to transcribe";
            answered_revision = (*r)->job.revision;
            EXPECT_EQ((*r)->job.job_id, before.job_id) << where;
            EXPECT_TRUE(std::filesystem::exists((*r)->recording.path)) << where;
          } else {
            error = r.error();
          }
          break;
        }
        case Op::cancel: {
          auto r = cancel(*w.coordinator_);
          if (r)
            answered_revision = r->revision;
          else
            error = r.error();
          break;
        }
      }

      auto after = snapshot(*w.coordinator_);
      if (!row.allowed.contains(from)) {
        EXPECT_EQ(error, std::optional<ErrorCode>(ErrorCode::busy)) << where;
        // Comparing whole snapshots also covers the revision and the job id, so a refusal may not
        // even count as a transition.
        EXPECT_EQ(after, before) << where;
        EXPECT_TRUE(w.listener_->published().empty()) << where;
        continue;
      }
      // The message dereferences the error only when the assertion fails, which is when there is
      // one.
      ASSERT_FALSE(error) << where << ": " << error_code_name(*error);
      EXPECT_EQ(status_of(after.phase), row.to) << where;
      // One transition each; a start from saved, practice_ready or cancelled resets silently.
      EXPECT_EQ(after.revision, before.revision + 1) << where;
      EXPECT_EQ(answered_revision, std::optional<std::uint64_t>(after.revision)) << where;
      EXPECT_EQ(w.listener_->published(), std::vector<DictationSnapshot>{after}) << where;
      // A start opens a new job with a new UUID, while stop and cancel act on the job already
      // there and keep its id.
      if (row.op == Op::start) {
        EXPECT_NE(after.job_id, before.job_id) << where;
        EXPECT_TRUE(after.job_id && uuid::is_uuid_text(*after.job_id)) << where;
      } else {
        EXPECT_EQ(after.job_id, before.job_id) << where;
      }
    }
  }
}

class Capture : public DictationFixture {};

TEST_F(Capture, StartPreparesTheJobAndClearsThePreviousOne) {
  add_microphone(0.5f);
  put_in_phase(S::saved);
  {
    // The block releases the lock before start runs, as start works on the same state.
    PoisonableLock lock(coordinator_->state_lock);
    coordinator_->state.final_text = "previous";
    coordinator_->state.dictation_id = "d-previous";
    coordinator_->state.words_corrected = 3;
    coordinator_->state.insertion_outcome =
        editor_insertion::InsertionOutcome::unverified(std::nullopt);
  }
  models_->select("another/model");
  auto recording = start();
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->phase, DictationPhase(phase::Recording{kStartedAt}));
  auto s = state_copy();
  EXPECT_EQ(s.started_at_utc, std::optional<std::string>(kStartedAt));
  EXPECT_FALSE(s.final_text);
  EXPECT_FALSE(s.dictation_id);
  EXPECT_FALSE(s.insertion_outcome);
  EXPECT_EQ(s.words_corrected, 0u);
  EXPECT_FALSE(s.practice_session_id);
  // The job is tied to the model selected at its start.
  EXPECT_EQ(models_->job_model_id(), std::optional<std::string>("another/model"));
  EXPECT_EQ(s.model_id, std::optional<std::string>("another/model"));
  EXPECT_TRUE(recorder_->microphone_in_use()->load());
}

// Refusals come in two kinds. An engine that is not ready leaves the snapshot untouched, revision
// included, while a microphone held elsewhere moves the coordinator to error under a new job id,
// one revision on.
TEST_F(Capture, StartRefusalsLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    ModelStatus status;
    bool meeting_holds_microphone;
    ErrorCode answer;
    bool errors;  // the coordinator moves to error {answer} with a fresh job id
  } cases[] = {
      {"engine checking", ModelStatus::checking, false, ErrorCode::busy, false},
      {"engine loading", ModelStatus::loading, false, ErrorCode::busy, false},
      {"engine needs repair", ModelStatus::repair_needed, false, ErrorCode::model_load, false},
      {"meeting holds the microphone", ModelStatus::ready, true, ErrorCode::busy, true},
  };
  for (const auto& c : cases) {
    DictationWorld w;
    w.add_microphone(0.5f);
    // A start is allowed from saved, so the refusal can come only from the engine status or the
    // microphone flag.
    w.put_in_phase(S::saved);
    w.models_->set_status(c.status);
    if (c.meeting_holds_microphone) {
      // Swaps in a flag that is already true, which the recorder reads as a microphone in use.
      w.recorder_->share_microphone_flag(std::make_shared<std::atomic<bool>>(true));
    }
    auto before = snapshot(*w.coordinator_);
    auto r = w.start();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.answer) << c.name;
    auto after = snapshot(*w.coordinator_);
    if (!c.errors) {
      EXPECT_EQ(after, before) << c.name;
      EXPECT_TRUE(w.listener_->published().empty()) << c.name;
      continue;
    }
    EXPECT_EQ(after.phase, DictationPhase(phase::Error{c.answer, std::nullopt, false})) << c.name;
    EXPECT_NE(after.job_id, before.job_id) << c.name;
    EXPECT_EQ(after.revision, before.revision + 1) << c.name;
    EXPECT_EQ(w.listener_->published(), std::vector<DictationSnapshot>{after}) << c.name;
    // A failed start leaves the previous job's fields alone.
    EXPECT_EQ(w.state_copy().practice_session_id, std::nullopt) << c.name;
  }
}

TEST_F(Capture, StartWithoutAnyMicrophoneFailsWithNoMicrophone) {
  put_in_phase(S::idle);
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::no_microphone);
  auto s = snapshot(*coordinator_);
  EXPECT_EQ(s.phase, DictationPhase(phase::Error{ErrorCode::no_microphone, std::nullopt, false}));
  // The set-up phase fixes the starting revision, and the failed start adds one. Changing the
  // revision put_in_phase sets would break this number.
  EXPECT_EQ(s.revision, 11u);
  // A flag left up by a failed start would make later starts answer busy, as if a meeting held the
  // microphone.
  EXPECT_FALSE(recorder_->microphone_in_use()->load());
}

TEST_F(Capture, HeldOperationLockOrPoisonedStateAnswerBusy) {
  add_microphone(0.5f);
  {
    PoisonableLock held(coordinator_->operation, std::try_to_lock);
    ASSERT_TRUE(held);
    // Starts as true so that the check fails unless the other thread really tried the lock and was
    // turned away. The join makes its write visible here.
    bool taken_again = true;
    std::thread([&] {
      PoisonableLock again(coordinator_->operation, std::try_to_lock);
      taken_again = static_cast<bool>(again);
    }).join();
    EXPECT_FALSE(taken_again);
    // This thread holds the operation lock itself, so a start or stop that waited for it would
    // hang the test. Both have to try once and answer busy.
    EXPECT_EQ(start().error(), ErrorCode::busy);
    EXPECT_EQ(capture_stop(*coordinator_).error(), ErrorCode::busy);
    EXPECT_EQ(recorder_->microphone_in_use()->load(), false);
  }
  ASSERT_TRUE(start());
  reach_hold();
  // Poisoned last, after a real recording is running, so that stop and cancel would have been
  // allowed but for the poison.
  coordinator_->state_lock.poison();
  // Readers still get an answer: the creation snapshot.
  EXPECT_EQ(snapshot(*coordinator_), DictationSnapshot{});
  EXPECT_EQ(capture_stop(*coordinator_).error(), ErrorCode::busy);
  EXPECT_EQ(cancel(*coordinator_).error(), ErrorCode::busy);
}

TEST_F(Capture, SilentStopIsCancelledWithTwoRevisionsAndOnlyThatPublished) {
  add_microphone(0.0f);
  auto recording = start();
  ASSERT_TRUE(recording);
  reach_hold();
  listener_->clear();
  auto stopped = capture_stop(*coordinator_);
  ASSERT_TRUE(stopped);
  // Success with an empty inner value: silence is not an error, there is just nothing to
  // transcribe.
  EXPECT_FALSE(*stopped);
  auto published = listener_->published();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].phase, DictationPhase(phase::Cancelled{}));
  // If the recording snapshot had revision 5, this one has 7. Revision 6 was passed through
  // without being published.
  EXPECT_EQ(published[0].revision, recording->revision + 2);
  EXPECT_EQ(published[0].job_id, recording->job_id);
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(Capture, StopHandsOnTheRecordingAndCapturesTheTargetsAfterward) {
  add_microphone(0.5f);
  auto recording = start(1000ms);
  ASSERT_TRUE(recording);
  reach_hold();
  listener_->clear();
  auto stopped = capture_stop(*coordinator_);
  ASSERT_TRUE(stopped && *stopped);
  const auto& r = **stopped;
  EXPECT_EQ(r.job.revision, recording->revision + 1);
  // About a second of speech at 16 kHz.
  EXPECT_GE(r.recording.samples.size(), 15000u);
  EXPECT_LE(r.recording.samples.size(), 16500u);
  EXPECT_EQ(r.recording.path.parent_path(), temporary_dir());
  EXPECT_EQ(listener_->statuses(), std::vector<S>{S::transcribing});
  // The own windows were asked, so the text can go back where the user was typing.
  EXPECT_TRUE(wait_for_targets(r.targets));
  EXPECT_EQ(host_.focus_questions(), 3);
  EXPECT_FALSE(recorder_->microphone_in_use()->load());
  // No pipeline takes this recording over, so the test removes the file itself.
  std::filesystem::remove(r.recording.path);
}

TEST_F(Capture, StopAfterTheDeviceWasLostKeepsWhatWasCapturedForARetry) {
  add_microphone(0.5f, 2000ms, 2000ms);
  // The handler shares ownership of the promise, so it stays valid for as long as the recorder
  // keeps the handler. A second call would throw, because a promise can be set only once.
  auto lost = std::make_shared<std::promise<void>>();
  audio::set_failure_handler(*recorder_, [lost](std::uint64_t, ErrorCode) { lost->set_value(); });
  // The device goes once the recording runs: audio time stops short of the loss until then.
  ASSERT_TRUE(start(1000ms));
  reach_hold();
  // Moves audio time from 1000 ms past the loss at 2000 ms.
  audio_clock_.set_horizon(10000ms);
  // Stopping before the loss was reported would test an ordinary stop instead.
  ASSERT_EQ(lost->get_future().wait_for(corvane::testing::kPatience), std::future_status::ready);
  listener_->clear();
  auto stopped = capture_stop(*coordinator_);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(*stopped);
  auto s = state_copy();
  // The last field is true because a recording is kept to try again with. Starts that fail have
  // nothing to keep and leave it false.
  EXPECT_EQ(s.phase, DictationPhase(phase::Error{ErrorCode::no_microphone, std::nullopt, true}));
  ASSERT_TRUE(s.kept_recording);
  // Two seconds until the loss at 16000 samples a second.
  EXPECT_EQ(s.kept_recording->samples.size(), 32000u);
  EXPECT_TRUE(std::filesystem::exists(s.kept_recording->path));
  EXPECT_EQ(listener_->statuses(), std::vector<S>{S::error});
}

TEST_F(Capture, FailedTargetCaptureKeepsTheRecordingAndIsRetryable) {
  add_microphone(0.5f);
  ASSERT_TRUE(start());
  reach_hold();
  // Set between start and stop, because the stop is what asks the windows for their focus.
  host_.set_on_focus([](std::string_view) { return editor_insertion::WindowFocus::unknown; });
  listener_->clear();
  auto stopped = capture_stop(*coordinator_);
  // The stop itself still succeeds. The failed capture travels with the recording in its targets
  // and ends the job only when the pipeline reads them.
  ASSERT_TRUE(stopped && *stopped);
  auto targets = wait_for_targets((*stopped)->targets);
  ASSERT_FALSE(targets);
  EXPECT_EQ(targets.error(), ErrorCode::insertion_failed);
  // The transcript does not matter: the job fails as its capture did.
  auto answer = run_dictation_pipeline(*coordinator_, std::move(**stopped));
  // The pipeline answers with a snapshot even when the job fails, so the failure is found in the
  // phase and not in the result.
  ASSERT_TRUE(answer);
  auto s = state_copy();
  EXPECT_EQ(s.phase, DictationPhase(phase::Error{ErrorCode::insertion_failed, std::nullopt, true}));
  EXPECT_EQ(answer->phase, s.phase);
  ASSERT_TRUE(s.kept_recording);
  EXPECT_TRUE(std::filesystem::exists(s.kept_recording->path));
  EXPECT_EQ(listener_->statuses(), (std::vector<S>{S::transcribing, S::error}));
  // The error's card comes to the front.
  EXPECT_EQ(listener_->errors_shown.load(), 1);
}

TEST_F(Capture, CancelWhileTargetsAreCapturedDeletesTheRecording) {
  add_microphone(0.5f);
  ASSERT_TRUE(start());
  reach_hold();
  std::optional<DictationSnapshot> cancelled;
  host_.set_on_focus([&](std::string_view) {
    // The focus question can come several times for one stop. Only the first may cancel, since a
    // cancel from the cancelled phase is refused as busy.
    if (!cancelled) {
      auto r = cancel(*coordinator_);
      EXPECT_TRUE(r);
      if (r) cancelled = *r;
    }
    return editor_insertion::WindowFocus::absent;
  });
  auto stopped = capture_stop(*coordinator_);
  ASSERT_TRUE(stopped && *stopped);
  // Waiting first ensures the callback has run before the test reads the variable it fills.
  EXPECT_TRUE(wait_for_targets((*stopped)->targets));
  ASSERT_TRUE(cancelled);
  auto answer = run_dictation_pipeline(*coordinator_, std::move(**stopped));
  ASSERT_TRUE(answer);
  // The same snapshot, revision included: the pipeline found the job cancelled, made no further
  // transition and deleted the file.
  EXPECT_EQ(*answer, *cancelled);
  EXPECT_EQ(snapshot(*coordinator_), *cancelled);
  EXPECT_TRUE(temporary_files().empty());
  // The cancel is published after the stop's transcribing snapshot, never before it.
  EXPECT_EQ(listener_->statuses(), (std::vector<S>{S::recording, S::transcribing, S::cancelled}));
}

TEST_F(Capture, CancelReachesTheEngineOfTheJobsOwnModel) {
  add_microphone(0.5f);
  ASSERT_TRUE(start());
  reach_hold();
  auto stopped = capture_stop(*coordinator_);
  ASSERT_TRUE(stopped && *stopped);
  // The user picks another model while the job is being transcribed.
  models_->select("another/model");
  auto cancelled = cancel(*coordinator_);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->phase, DictationPhase(phase::Cancelled{}));
  // The cancel goes to the model the job was started with. Looking up the current selection would
  // reach another engine and leave the job's own one running.
  EXPECT_EQ(models_->cancelled(), std::vector<std::string>{kModel});
  EXPECT_EQ(text_correction_cancels_.load(), 1);
  std::filesystem::remove((*stopped)->recording.path);
}

TEST_F(Capture, CancelOfARecordingStopsTheRecorderAndNoEngine) {
  add_microphone(0.5f);
  ASSERT_TRUE(start());
  reach_hold();
  ASSERT_TRUE(recorder_->microphone_in_use()->load());
  ASSERT_TRUE(cancel(*coordinator_));
  EXPECT_FALSE(recorder_->microphone_in_use()->load());
  EXPECT_FALSE(audio::current_session(*recorder_));
  EXPECT_TRUE(models_->cancelled().empty());
  // Neither the engine nor text correction has work yet while the microphone is recording, unlike
  // the cancel during transcribing above.
  EXPECT_EQ(text_correction_cancels_.load(), 0);
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(Capture, DroppedOrReplacedKeptRecordingsAreDeletedAtOnce) {
  auto first = planted_recording("first.wav");
  auto second = planted_recording("second.wav");
  {
    // The replacement edits the coordinator's state directly, so the caller holds state_lock
    // around it.
    PoisonableLock lock(coordinator_->state_lock);
    replace_kept_recording(*coordinator_, coordinator_->state, first);
    // The same file again (a retry keeps what it transcribed): nothing is deleted.
    replace_kept_recording(*coordinator_, coordinator_->state, first);
  }
  EXPECT_TRUE(std::filesystem::exists(first.path));
  {
    PoisonableLock lock(coordinator_->state_lock);
    replace_kept_recording(*coordinator_, coordinator_->state, second);
  }
  // The first file goes as soon as another recording takes its place, so at most one kept file
  // remains.
  EXPECT_FALSE(std::filesystem::exists(first.path));
  EXPECT_TRUE(std::filesystem::exists(second.path));

  // A new start drops the kept recording of the cancelled job it follows.
  add_microphone(0.5f);
  // Setting the phase leaves the kept recording in the state, so the start is what has to drop it.
  put_in_phase(S::cancelled);
  ASSERT_TRUE(start());
  EXPECT_FALSE(std::filesystem::exists(second.path));
  EXPECT_FALSE(state_copy().kept_recording);
}

TEST_F(Capture, KeptRecordingOutsideTheDataDirectoryIsNeverDeleted) {
  corvane::testing::TempDir elsewhere;
  audio::CapturedAudio outside;
  outside.samples.assign(160, 0.5f);
  outside.path = elsewhere / "outside.wav";
  // A real file is written so that its existence afterwards proves something.
  ASSERT_TRUE(audio::write_wav_file(outside.path, outside.samples));
  {
    PoisonableLock lock(coordinator_->state_lock);
    replace_kept_recording(*coordinator_, coordinator_->state, outside);
    // Dropping the kept recording would delete a file inside the data directory. Here the state
    // lets go of it and the file stays.
    replace_kept_recording(*coordinator_, coordinator_->state, std::nullopt);
  }
  EXPECT_TRUE(std::filesystem::exists(outside.path));
  // Asked directly, the deletion reports the refusal as an error instead of passing over it
  // silently.
  EXPECT_EQ(delete_recording_file(*coordinator_, outside).error(), ErrorCode::database_unavailable);
}

}  // namespace
}  // namespace corvane::dictation
