// The dictation control thread: gestures are handled one at a time in the order they were sent,
// stopped recordings go to the blocking pool, and a start that cannot be performed releases the
// shortcut and, for real failures, ends in an error with a fresh job id.
#include "dictation/control_thread.hpp"

#include <gtest/gtest.h>

#include "pipeline_world.hpp"

namespace corvane::dictation {
namespace {

using namespace testing;
using S = PhaseStatus;

// A world whose coordinator and repository are managed services, as the thread finds them.
class ControlWorld : public PipelineWorld {
 public:
  explicit ControlWorld(bool with_microphone = true) : PipelineWorld(with_microphone) {
    services.manage(coordinator_);
    services.manage(std::make_shared<store::Repository>(*repository_));
  }

  // Sends the gestures, then waits until the thread has handled them (the control thread ends
  // after the queued gestures) and the pipeline jobs are done.
  void run(std::initializer_list<ShortcutAction> actions) {
    {
      ControlThread control(services, [this](std::function<void()> job) {
        ++spawned;
        return pool_.spawn(std::move(job));
      });
      for (auto action : actions) send_control_message(control, action);
    }
    pool_.join();
  }

  app_context::ManagedServices services;
  std::atomic<int> spawned{0};
};

class ControlThreadTest : public ::testing::Test, public ControlWorld {};

TEST_F(ControlThreadTest, QueuedStartAndStopRunInOrderAndTheJobIsSaved) {
  audio_clock_.set_horizon(1000ms);
  run({ShortcutAction::start, ShortcutAction::stop});
  EXPECT_EQ(listener_->statuses(),
            (std::vector<S>{S::recording, S::transcribing, S::inserting, S::saved}));
  EXPECT_EQ(spawned.load(), 1);
  EXPECT_EQ(field_text(), u"hello world");
  // The start time is the database clock's; the device the saved settings' (default here).
  EXPECT_NE(state_copy().started_at_utc, std::optional<std::string>(kStartedAt));
}

TEST_F(ControlThreadTest, StopAndCancelOutsideTheirPhaseChangeNothing) {
  run({ShortcutAction::none, ShortcutAction::stop, ShortcutAction::cancel});
  EXPECT_TRUE(listener_->published().empty());
  EXPECT_EQ(spawned.load(), 0);
}

TEST_F(ControlThreadTest, StartCancelCancelsTheRecording) {
  audio_clock_.set_horizon(1000ms);
  run({ShortcutAction::start, ShortcutAction::cancel, ShortcutAction::stop});
  EXPECT_EQ(listener_->statuses(), (std::vector<S>{S::recording, S::cancelled}));
  EXPECT_EQ(spawned.load(), 0);
}

// A start refused by a standing error shows that error; one refused by a busy job shows nothing.
TEST_F(ControlThreadTest, StartWhileBusyOrInErrorLeavesTheJobAlone) {
  struct Row {
    S phase;
    int releases;
    int errors_shown;
  } rows[] = {{S::transcribing, 0, 0}, {S::inserting, 0, 0}, {S::error, 1, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(phase_status_name(row.phase)));
    put_in_phase(row.phase);
    listener_->clear();
    listener_->releases = 0;
    listener_->errors_shown = 0;
    auto before = snapshot(*coordinator_);
    run({ShortcutAction::start});
    EXPECT_EQ(snapshot(*coordinator_), before);
    EXPECT_TRUE(listener_->published().empty());
    EXPECT_EQ(listener_->releases.load(), row.releases);
    EXPECT_EQ(listener_->errors_shown.load(), row.errors_shown);
  }
}

// After a dictation whose text could not be inserted (the focus went to a password field), the
// next presses open no recording: the error stands until it is dismissed, and each refused press
// brings it forward.
TEST_F(ControlThreadTest, PressesAfterAFailedInsertionShowTheErrorAndRecordNothing) {
  audio_clock_.set_horizon(1000ms);
  platform::sim::SimFieldOptions password;
  password.secure = true;
  desktop.add_field(kNotesPid, u"", {0, 0}, password);
  run({ShortcutAction::start, ShortcutAction::stop});
  auto failed = snapshot(*coordinator_);
  ASSERT_EQ(status_of(failed.phase), S::error) << "the insertion did not fail";
  EXPECT_EQ(std::get<phase::Error>(failed.phase).code, ErrorCode::insertion_failed);
  // The failed insertion itself brought its error forward once.
  EXPECT_EQ(listener_->errors_shown.load(), 1);
  listener_->clear();
  run({ShortcutAction::start, ShortcutAction::stop, ShortcutAction::start});
  EXPECT_EQ(snapshot(*coordinator_), failed);
  EXPECT_TRUE(listener_->published().empty()) << "a press after the failure recorded";
  EXPECT_EQ(listener_->errors_shown.load(), 1 + 2);
}

// The other application's field is captured when the recording stops, not when its text is
// ready: a field the user moves to while the worker runs does not get the text.
TEST_F(ControlThreadTest, TheFieldFocusedAtTheStopIsTheTarget) {
  audio_clock_.set_horizon(1000ms);
  std::optional<platform::sim::SimDesktop::FieldId> later;
  std::string failure;
  models_->set_engine([&](std::string_view model_id) -> transcription::TranscribeResult {
    const bool captured = corvane::testing::eventually([&] {
      PoisonableLock held(insertion_->frontmost_lock);
      return held && insertion_->frontmost_slot.filled;
    });
    if (!captured) failure = "the field was not captured before the worker ran";
    later = desktop.add_field(kNotesPid, u"", {0, 0});
    return std::optional<transcription::TranscriptionResult>(
        transcription::TranscriptionResult{"hello world", std::string(model_id), "rev-1", "en"});
  });
  run({ShortcutAction::start, ShortcutAction::stop});
  EXPECT_EQ(failure, "");
  ASSERT_TRUE(later);
  EXPECT_EQ(desktop.field_text(*later), u"");
  auto ended = snapshot(*coordinator_);
  ASSERT_EQ(status_of(ended.phase), S::error);
  EXPECT_EQ(std::get<phase::Error>(ended.phase).code, ErrorCode::insertion_failed);
}

TEST_F(ControlThreadTest, StartWithTheDatabaseUnreadableFailsWithAFreshJob) {
  put_in_phase(S::saved);
  exec("DROP TABLE settings");
  run({ShortcutAction::start});
  auto now = snapshot(*coordinator_);
  EXPECT_EQ(now.phase,
            DictationPhase(phase::Error{ErrorCode::database_unavailable, std::nullopt, false}));
  EXPECT_NE(now.job_id, std::optional<std::string>("job-in-place"));
  EXPECT_EQ(now.revision, 11u);
  EXPECT_EQ(listener_->releases.load(), 1);
}

TEST(ControlThreadStart, RecorderFailureIsReportedTwiceAndNotReadyOnlyAsBusy) {
  // No microphone: the start moves to error itself, then the thread fails the start again.
  ControlWorld w(false);
  w.run({ShortcutAction::start});
  auto statuses = w.listener_->published();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].revision, statuses[0].revision + 1);
  EXPECT_NE(statuses[1].job_id, statuses[0].job_id);
  EXPECT_EQ(statuses[1].phase,
            DictationPhase(phase::Error{ErrorCode::no_microphone, std::nullopt, false}));
  EXPECT_EQ(w.listener_->errors_shown.load(), 0) << "the bar shows this one: no hub";

  // The engine still loading answers busy: nothing changes.
  w.put_in_phase(S::idle);
  w.models_->set_status(ModelStatus::loading);
  w.listener_->clear();
  w.run({ShortcutAction::start});
  EXPECT_TRUE(w.listener_->published().empty());
  // Needing repair is a real failure.
  w.models_->set_status(ModelStatus::repair_needed);
  w.run({ShortcutAction::start});
  EXPECT_EQ(w.listener_->published().back().phase,
            DictationPhase(phase::Error{ErrorCode::model_load, std::nullopt, false}));
  // The bar is hidden without a ready model: the hub is brought forward to say why.
  EXPECT_EQ(w.listener_->errors_shown.load(), 1) << "a start refused for the model was not shown";
}

TEST_F(ControlThreadTest, RecordingThatThePoolRefusesIsDeleted) {
  audio_clock_.set_horizon(1000ms);
  {
    ControlThread control(services, [](std::function<void()>) { return false; });
    control.send(ShortcutAction::start);
    control.send(ShortcutAction::stop);
  }
  EXPECT_EQ(status_of(snapshot(*coordinator_).phase), S::transcribing);
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(ControlThreadTest, MessagesWithoutACoordinatorAreDropped) {
  app_context::ManagedServices empty;
  {
    ControlThread control(empty, [](std::function<void()>) { return false; });
    control.send(ShortcutAction::start);
  }
  EXPECT_TRUE(listener_->published().empty());
}

}  // namespace
}  // namespace corvane::dictation
