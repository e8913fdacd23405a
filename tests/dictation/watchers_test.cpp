// The watchers that end a recording: a lost device, a wake from sleep and the length limit, each
// acting only on the recording it names.
#include "dictation/watchers.hpp"

#include <gtest/gtest.h>

#include "audio/session.hpp"
#include "dictation_fixture.hpp"
#include "platform/sim/sim_wake_notice.hpp"

namespace corvane::dictation {
namespace {

using namespace testing;
using S = PhaseStatus;

class Watchers : public DictationFixture {
 protected:
  // Jobs refer to the services below: they end before the services do.
  ~Watchers() override { pool_.join(); }

  BlockingSpawner spawner() {
    return [this](std::function<void()> job) { return pool_.spawn(std::move(job)); };
  }
  // The wake notice as setup starts it: each wake is the dictation's part of the wake.
  void start_wake_notice() {
    services_.manage(coordinator_);
    services_.manage(recorder_);
    ASSERT_TRUE(wake_.start([this] { notice_system_wake(services_, spawner()); }));
  }

  app_context::ManagedServices services_;
  platform::sim::SimWakeNotice wake_;
};

TEST_F(Watchers, UnpluggedDeviceEndsTheRecordingAndKeepsItsSpeech) {
  install_capture_failure_handler(coordinator_, recorder_, spawner());
  add_microphone(0.5f, 2000ms, 2000ms);
  // The device goes once the recording runs: audio time stops short of the loss until then.
  auto recording = start(1000ms);
  ASSERT_TRUE(recording);
  reach_hold();
  audio_clock_.set_horizon(10000ms);
  ASSERT_TRUE(listener_->wait_for(2));
  pool_.join();
  auto published = listener_->published();
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[1].phase,
            DictationPhase(phase::Error{ErrorCode::no_microphone, std::nullopt, true}));
  EXPECT_EQ(published[1].job_id, recording->job_id);
  EXPECT_EQ(published[1].revision, recording->revision + 1);
  auto s = state_copy();
  ASSERT_TRUE(s.kept_recording);
  // The 2 s of speech, kept for a transcription retry.
  EXPECT_EQ(s.kept_recording->samples.size(), 32000u);
  EXPECT_FALSE(audio::current_session(*recorder_));
}

TEST_F(Watchers, ADeviceThatFailsBeforeTheRecordingBeginsEndsIt) {
  install_capture_failure_handler(coordinator_, recorder_, spawner());
  // The first block arrives with the device's error; audio time then holds, so the recorder's
  // own watch never runs: only the start can see that the device is already gone.
  add_microphone(0.5f, 2000ms, 0ms);
  auto recording = start(20ms);
  ASSERT_TRUE(recording);
  ASSERT_TRUE(listener_->wait_for(2)) << "the recording was not ended";
  auto published = listener_->published();
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(status_of(published[0].phase), S::recording);
  EXPECT_EQ(status_of(published[1].phase), S::error);
  EXPECT_EQ(published[1].job_id, recording->job_id);
  EXPECT_FALSE(audio::current_session(*recorder_)) << "the dead device is still recording";
  EXPECT_FALSE(recorder_->microphone_in_use()->load());

  // The loss the recorder reports afterwards finds no recording of its session to end.
  audio_clock_.set_horizon(10000ms);
  pool_.join();
  EXPECT_EQ(listener_->published().size(), 2u);
}

TEST_F(Watchers, WakeDuringARecordingFailsItWithNoMicrophone) {
  start_wake_notice();
  add_microphone(0.5f);
  auto recording = start(1000ms);
  ASSERT_TRUE(recording);
  reach_hold();
  ASSERT_TRUE(wake_.wake());
  pool_.join();
  auto s = state_copy();
  EXPECT_EQ(s.phase, DictationPhase(phase::Error{ErrorCode::no_microphone, std::nullopt, true}));
  EXPECT_EQ(s.revision, recording->revision + 1);
  ASSERT_TRUE(s.kept_recording);
  EXPECT_TRUE(std::filesystem::exists(s.kept_recording->path));
  EXPECT_FALSE(recorder_->microphone_in_use()->load());
  EXPECT_EQ(listener_->statuses(), (std::vector<S>{S::recording, S::error}));
}

TEST_F(Watchers, WakeOrReportAboutNoRecordingChangesNothing) {
  start_wake_notice();
  add_microphone(0.5f);
  // Idle: the recorder holds no session, so no job is even handed over.
  put_in_phase(S::idle);
  ASSERT_TRUE(wake_.wake());
  EXPECT_EQ(pool_.spawned(), 0u);

  // A recording that has already been stopped: its session is gone.
  auto first = start(1000ms);
  ASSERT_TRUE(first);
  reach_hold();
  auto old_session = audio::current_session(*recorder_);
  ASSERT_TRUE(old_session);
  auto stopped = capture_stop(*coordinator_);
  ASSERT_TRUE(stopped && *stopped);
  auto before = snapshot(*coordinator_);
  ASSERT_TRUE(wake_.wake());
  handle_capture_failure(*coordinator_, *recorder_, *old_session, ErrorCode::no_microphone);
  pool_.join();
  EXPECT_EQ(snapshot(*coordinator_), before);

  // A newer recording is not ended by a report about the older session.
  put_in_phase(S::cancelled);
  audio_clock_.set_horizon(audio_clock_.now() + 1000ms);
  ASSERT_TRUE(capture_start(*coordinator_, kStartedAt, std::nullopt));
  before = snapshot(*coordinator_);
  handle_capture_failure(*coordinator_, *recorder_, *old_session, ErrorCode::no_microphone);
  EXPECT_EQ(snapshot(*coordinator_), before);
  EXPECT_TRUE(audio::current_session(*recorder_));
  std::filesystem::remove((*stopped)->recording.path);
}

TEST_F(Watchers, AMicrophoneCheckIsNotADictation) {
  start_wake_notice();
  add_microphone(0.5f);
  audio_clock_.set_horizon(1000ms);
  ASSERT_TRUE(audio::start_capture_thread(*recorder_, std::nullopt, {.keep_samples = false}));
  ASSERT_TRUE(wake_.wake());
  pool_.join();
  EXPECT_EQ(snapshot(*coordinator_), DictationSnapshot{});
  EXPECT_TRUE(audio::current_session(*recorder_));
}

TEST_F(Watchers, ReportsAreIgnoredOnceTheCoordinatorIsGone) {
  install_capture_failure_handler(coordinator_, recorder_, spawner());
  add_microphone(0.5f);
  ASSERT_TRUE(start(1000ms));
  reach_hold();
  auto session = audio::current_session(*recorder_);
  ASSERT_TRUE(session);
  std::weak_ptr<DictationCoordinator> weak = coordinator_;
  coordinator_.reset();
  EXPECT_TRUE(weak.expired()) << "the handler must not keep the coordinator alive";
  // The recorder reports a failure of the running session: no job is handed over.
  auto handler = **recorder_->shared()->failure_handler.lock();
  ASSERT_TRUE(handler);
  (*handler)(*session, ErrorCode::no_microphone);
  EXPECT_EQ(pool_.spawned(), 0u);
  // Without a managed coordinator the wake job does nothing either.
  app_context::ManagedServices none;
  fail_recording_after_wake(none, *recorder_, *session);
  EXPECT_EQ(audio::current_session(*recorder_), session);
}

TEST_F(Watchers, LengthLimitStopsTheRecordingAsTheUserWould) {
  Mutex mu;
  std::vector<RecordingToTranscribe> handed;
  install_length_limit_handler(coordinator_, recorder_, spawner(), [&](RecordingToTranscribe r) {
    MutexLock lock(mu);
    handed.push_back(std::move(r));
  });
  add_microphone(0.5f);
  auto recording = start(1000ms);
  ASSERT_TRUE(recording);
  reach_hold();
  // The recorder tells its handler the session that reached the limit (reaching 900 s itself is
  // the recorder's own test).
  auto handler = **recorder_->shared()->limit_handler.lock();
  ASSERT_TRUE(handler);
  auto session = audio::current_session(*recorder_);
  ASSERT_TRUE(session);
  (*handler)(*session + 1);  // not this recording
  pool_.join();
  EXPECT_EQ(status_of(snapshot(*coordinator_).phase), S::recording);
  (*handler)(*session);
  pool_.join();
  MutexLock lock(mu);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].job.job_id, *recording->job_id);
  EXPECT_EQ(handed[0].job.revision, recording->revision + 1);
  EXPECT_EQ(listener_->statuses(), (std::vector<S>{S::recording, S::transcribing}));
  std::filesystem::remove(handed[0].recording.path);
}

TEST(SimWakeNotice, DeliversOnlyWhileStarted) {
  platform::sim::SimWakeNotice notice;
  int wakes = 0;
  EXPECT_FALSE(notice.wake());
  ASSERT_TRUE(notice.start([&] { ++wakes; }));
  EXPECT_FALSE(notice.start([] {}));
  EXPECT_TRUE(notice.wake());
  notice.stop();
  EXPECT_FALSE(notice.wake());
  EXPECT_EQ(wakes, 1);
  platform::sim::SimWakeNotice unavailable(false);
  EXPECT_FALSE(unavailable.start([] {}));
}

}  // namespace
}  // namespace corvane::dictation
