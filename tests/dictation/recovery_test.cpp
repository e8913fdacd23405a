// The recovery commands: their guards from every phase, the clipboard recoveries, and the
// dismissal that cleans up what the failed job kept.
#include "dictation/recovery.hpp"

#include <gtest/gtest.h>

#include "dictation/pipeline.hpp"
#include "pipeline_world.hpp"

namespace corvane::dictation {
namespace {

using namespace testing;
using S = PhaseStatus;

// Drives the commands that lead out of a failed dictation and checks the answer, the coordinator's
// state, the clipboard and the published snapshots together. Errors are either planted in the
// state with put_in_error or produced by running the pipeline with a failing engine. The commands
// depend on what the failure left behind: the error's code, transcript and retryable flag in the
// phase, and beside it the final text and the kept recording. A refusal has to leave the error as
// it was, so that the user can try again.
class Recovery : public ::testing::Test, public PipelineWorld {
 protected:
  // The job in error {code, transcript, retryable} at revision 10 with `final_text`.
  void put_in_error(ErrorCode code, std::optional<std::string> transcript, bool retryable,
                    std::optional<std::string> final_text) {
    // Sets up the job id and revision first; the lines below then replace the phase and the final
    // text, so the order matters.
    put_in_phase(S::error);
    PoisonableLock lock(coordinator_->state_lock);
    ASSERT_TRUE(lock);
    coordinator_->state.phase = phase::Error{code, std::move(transcript), retryable};
    coordinator_->state.final_text = std::move(final_text);
  }
};

TEST_F(Recovery, ClipboardRecoveryCopiesOnlyForItsOwnJobRevisionAndError) {
  // The rows after the first each change one field of the matching row, so a busy answer points to
  // a single guard.
  struct Row {
    const char* name;
    ErrorCode code;
    std::optional<std::string> transcript;
    bool retryable;
    std::uint64_t revision;
    const char* job;
    std::optional<ErrorCode> answer;  // none: copied and idle
  } rows[] = {
      {"matching", ErrorCode::clipboard_backup_unavailable, "text", false, 10, "job-in-place",
       std::nullopt},
      {"one revision lower", ErrorCode::clipboard_backup_unavailable, "text", false, 9,
       "job-in-place", ErrorCode::busy},
      {"another job", ErrorCode::clipboard_backup_unavailable, "text", false, 10, "job-other",
       ErrorCode::busy},
      {"another code", ErrorCode::insertion_failed, "text", false, 10, "job-in-place",
       ErrorCode::busy},
      {"no transcript", ErrorCode::clipboard_backup_unavailable, std::nullopt, false, 10,
       "job-in-place", ErrorCode::busy},
      {"retryable", ErrorCode::clipboard_backup_unavailable, "text", true, 10, "job-in-place",
       ErrorCode::busy},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    put_in_error(row.code, row.transcript, row.retryable, "the kept text");
    // Puts the clipboard back for each row. The first row succeeds and leaves "the kept text"
    // there, which would make the refusal checks of the later rows fail.
    desktop.user_copies({platform::sim::SimDesktop::text_item("user clip")});
    listener_->clear();
    auto answer = copy_clipboard_recovery(*coordinator_, row.job, row.revision);
    if (row.answer) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *row.answer);
      EXPECT_EQ(desktop.clipboard_text(), "user clip");
      EXPECT_EQ(status_of(snapshot(*coordinator_).phase), S::error);
      EXPECT_TRUE(listener_->published().empty());
    } else {
      ASSERT_TRUE(answer);
      // Success drops the job id and raises the revision from 10 to 11.
      EXPECT_EQ(*answer, (DictationSnapshot{std::nullopt, 11, phase::Idle{}}));
      // What is copied is the state's final text, not the "text" transcript in the error.
      EXPECT_EQ(desktop.clipboard_text(), "the kept text");
      EXPECT_EQ(listener_->published(), std::vector<DictationSnapshot>{*answer});
    }
  }
}

TEST_F(Recovery, ClipboardRecoveryWithoutTextOrWithAFailingClipboard) {
  // The error passes the guards, but the state has no final text. The transcript is not used in
  // its place, and the answer is insertion_failed rather than busy.
  put_in_error(ErrorCode::clipboard_backup_unavailable, "text", false, std::nullopt);
  auto missing = copy_clipboard_recovery(*coordinator_, "job-in-place", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ErrorCode::insertion_failed);

  put_in_error(ErrorCode::clipboard_backup_unavailable, "text", false, "the kept text");
  // Makes the next clipboard write fail. The phase must stay in error, since going idle would give
  // up the text without having copied it.
  desktop.fail_clipboard_writes(1);
  auto refused = copy_clipboard_recovery(*coordinator_, "job-in-place", 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ErrorCode::insertion_failed);
  EXPECT_EQ(status_of(snapshot(*coordinator_).phase), S::error);
}

TEST_F(Recovery, CopyTranscriptFollowsTheLastJobThatReachedInsertion) {
  // No job has run yet, so there is no text to copy.
  auto none = copy_transcript(*coordinator_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), ErrorCode::insertion_failed);

  // The stopped recording has its targets captured, so the insertion can go through and leave its
  // text for the copy.
  ASSERT_TRUE(run_dictation_pipeline(*coordinator_, stopped_recording()));
  ASSERT_TRUE(copy_transcript(*coordinator_));
  EXPECT_EQ(desktop.clipboard_text(), "hello world");

  // A start that fails keeps the previous job's text.
  models_->set_status(ModelStatus::repair_needed);
  // The model status refuses this start before any recording begins, so the earlier text must
  // survive.
  ASSERT_FALSE(start());
  ASSERT_TRUE(copy_transcript(*coordinator_));
  EXPECT_EQ(desktop.clipboard_text(), "hello world");

  // A start that reaches recording clears it.
  models_->set_status(ModelStatus::ready);
  // From here the old text belongs to a finished job, and copying it during a new one would hand
  // out the wrong dictation.
  ASSERT_TRUE(start());
  auto cleared = copy_transcript(*coordinator_);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error(), ErrorCode::insertion_failed);
}

TEST_F(Recovery, DismissDeletesTheKeptRecordingAndReturnsToIdle) {
  // With this engine the pipeline still returns a snapshot, one in the error phase, and keeps the
  // recording for a retry.
  models_->set_engine([](std::string_view) { return unexpected(ErrorCode::inference_failed); });
  auto recording = stopped_recording();
  // Taken before the recording is moved into the pipeline.
  const auto wav = recording.recording.path;
  ASSERT_TRUE(run_dictation_pipeline(*coordinator_, std::move(recording)));
  // Drops the snapshots of the failed run, so that the list checked below holds only what the
  // dismissal published.
  listener_->clear();
  auto idle = dismiss_error(*coordinator_);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->phase, DictationPhase(phase::Idle{}));
  EXPECT_FALSE(idle->job_id);
  EXPECT_FALSE(exists(wav));
  EXPECT_FALSE(state_copy().kept_recording);
  EXPECT_EQ(listener_->statuses(), std::vector<S>{S::idle});
}

TEST_F(Recovery, DismissThatCannotDeleteTheRecordingLeavesTheErrorForAnotherTry) {
  auto kept = planted_recording("kept.wav");
  put_in_error(ErrorCode::inference_failed, std::nullopt, true, std::nullopt);
  {
    PoisonableLock lock(coordinator_->state_lock);
    coordinator_->state.kept_recording = kept;
  }
  std::filesystem::remove(kept.path);
  // Creates a directory at the recording's path with another one inside it. A plain remove fails
  // on a directory that is not empty, which stands in for a file that cannot be deleted.
  std::filesystem::create_directories(kept.path / "inside");
  auto refused = dismiss_error(*coordinator_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ErrorCode::database_unavailable);
  EXPECT_EQ(status_of(snapshot(*coordinator_).phase), S::error);
  // The state must still name the recording, or the second dismissal would have nothing to delete.
  EXPECT_TRUE(state_copy().kept_recording);

  std::filesystem::remove_all(kept.path);
  // The path no longer exists at all, and the dismissal still succeeds: a file that is already
  // gone counts as deleted.
  EXPECT_TRUE(dismiss_error(*coordinator_));
}

TEST_F(Recovery, GuardsOutsideTheirPhaseAnswerBusyAndChangeNothing) {
  using Command = expected<DictationSnapshot, ErrorCode> (*)(DictationCoordinator&);
  // These three share one signature, so a table of function pointers can run them through the same
  // checks.
  const std::pair<const char*, Command> commands[] = {{"retry_transcription", retry_transcription},
                                                      {"retry_insertion", retry_insertion},
                                                      {"dismiss_error", dismiss_error}};
  // The error phase is left out, because it is the one in which these commands may act.
  const S phases[] = {S::idle,  S::recording,      S::transcribing, S::inserting,
                      S::saved, S::practice_ready, S::cancelled};
  for (const auto& [name, command] : commands) {
    for (S from : phases) {
      SCOPED_TRACE(std::string(name) + " from " + std::string(phase_status_name(from)));
      put_in_phase(from);
      {
        // Everything a retry could use is there; only the phase is wrong.
        PoisonableLock lock(coordinator_->state_lock);
        coordinator_->state.final_text = "text";
        // An empty recording is enough, since the guard has to refuse before anything reads it.
        coordinator_->state.kept_recording = audio::CapturedAudio{};
      }
      listener_->clear();
      // Taken after the state is prepared, so the comparison below shows only what the command
      // itself changed.
      auto before = snapshot(*coordinator_);
      auto answer = command(*coordinator_);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), ErrorCode::busy);
      EXPECT_EQ(snapshot(*coordinator_), before);
      EXPECT_TRUE(listener_->published().empty());
    }
  }
}

TEST_F(Recovery, RetriesWithoutWhatTheyNeed) {
  // The error is retryable, so the phase guard lets both retries through and each fails on its own
  // missing input: the recording for the first, the final text for the second.
  put_in_error(ErrorCode::inference_failed, std::nullopt, true, std::nullopt);
  auto no_recording = retry_transcription(*coordinator_);
  ASSERT_FALSE(no_recording);
  EXPECT_EQ(no_recording.error(), ErrorCode::inference_failed);
  auto no_text = retry_insertion(*coordinator_);
  ASSERT_FALSE(no_text);
  EXPECT_EQ(no_text.error(), ErrorCode::insertion_failed);
  // Not retryable, or no transcript for an insertion.
  put_in_error(ErrorCode::inference_failed, std::nullopt, false, "text");
  EXPECT_EQ(retry_transcription(*coordinator_).error(), ErrorCode::busy);
  EXPECT_EQ(retry_insertion(*coordinator_).error(), ErrorCode::busy);
  // A held operation lock turns the transcription retry away at once.
  put_in_error(ErrorCode::inference_failed, std::nullopt, true, std::nullopt);
  // Stays held until the test ends. The state is the same as in the first case, which answered
  // inference_failed for the missing recording, so busy here shows that the lock is tried before
  // the recording is looked for.
  PoisonableLock held(coordinator_->operation, std::try_to_lock);
  ASSERT_TRUE(held);
  EXPECT_EQ(retry_transcription(*coordinator_).error(), ErrorCode::busy);
}

TEST_F(Recovery, TranscriptionRetryTranscribesTheKeptRecordingAgain) {
  models_->set_engine([](std::string_view) { return unexpected(ErrorCode::inference_failed); });
  auto recording = stopped_recording();
  // Read before the move, to compare with what the retry hands to the engine.
  const auto samples = recording.recording.samples.size();
  ASSERT_TRUE(run_dictation_pipeline(*coordinator_, std::move(recording)));
  // An empty function puts the simulated engine's normal answer back.
  models_->set_engine({});
  listener_->clear();
  auto saved = retry_transcription(*coordinator_);
  ASSERT_TRUE(saved);
  EXPECT_EQ(status_of(saved->phase), S::saved);
  EXPECT_EQ(listener_->statuses(), (std::vector<S>{S::transcribing, S::inserting, S::saved}));
  // The failed attempt counts too, so index 1 is the retry. Its equal sample count shows that the
  // whole recording was used again.
  ASSERT_EQ(models_->transcribed().size(), 2u);
  EXPECT_EQ(models_->transcribed()[1].samples, samples);
  EXPECT_EQ(field_text(), u"hello world");
  // Once the retry has saved its text, the kept recording is no longer needed and its file must be
  // gone.
  EXPECT_TRUE(temporary_files().empty());
}

}  // namespace
}  // namespace corvane::dictation
