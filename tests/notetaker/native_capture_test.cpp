// A meeting recorded through the native capture bridge and the meeting audio session on the
// simulated capture, with the real chunk writer and commit thread: the chunks flushed at the stop
// become the note's segments, and a microphone that goes away ends the recording in error.
#include <gtest/gtest.h>

#include "../support/installed_platform.hpp"
#include "notetaker/capture_bridge.hpp"
#include "notetaker/recording.hpp"
#include "notetaker_world.hpp"
#include "platform/sim/sim_meeting_audio.hpp"

namespace corvane::notetaker {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimMeetingAudio;
using platform::sim::SimMeetingSource;
using P = NotetakerPhase;

// Runs a recording through NativeMeetingAudio rather than the scripted capture, with a
// SimMeetingAudio put in place as the platform's meeting audio. A test starts a capture, feeds
// samples or a device event into the simulator, and then reads the outcome from the snapshot, the
// stored note, the open stream count and the shared microphone flag. The simulator is set before
// the coordinator is built and taken away only after the fixture has released it.
class NativeCaptureTest : public testing::NotetakerWorld {
 protected:
  void SetUp() override {
    NotetakerWorld::SetUp();
    corvane::testing::use_facility(&platform::Platform::meeting_audio, sim_);
    // Built here instead of with start(), which would hand over the scripted capture_.
    coordinator_ = start_coordinator(
        repo(), audio_dir(), repo(), microphone_,
        NotetakerServices{events_, std::make_shared<NativeMeetingAudio>(), speech_, clock_});
  }
  void TearDown() override {
    coordinator_.reset();
    corvane::testing::use_facility(&platform::Platform::meeting_audio, nullptr);
  }

  // Declared ahead of sim_, whose initializer takes it; the coordinator's uptime runs on clock_
  // instead.
  VirtualClock audio_clock_;
  std::shared_ptr<SimMeetingAudio> sim_ = std::make_shared<SimMeetingAudio>(audio_clock_);
};

TEST_F(NativeCaptureTest, TheLastChunksOfAStopBecomeSegments) {
  const std::string id = new_note();
  // Texts are answered by call number, so the checks below also require the microphone chunk to be
  // transcribed first.
  speech_->texts = {"from the microphone", "from the speakers"};
  auto started = start_capture(coordinator_, id);
  ASSERT_TRUE(started) << error_name(started.error());
  EXPECT_TRUE(sim_->started(SimMeetingSource::microphone));
  EXPECT_TRUE(sim_->started(SimMeetingSource::system_audio));
  ASSERT_TRUE(sim_->deliver(SimMeetingSource::microphone, std::vector<float>(4800, 0.2f), 0s));
  ASSERT_TRUE(sim_->deliver(SimMeetingSource::system_audio, std::vector<float>(9600, 0.2f), 0s));
  ASSERT_TRUE(end_capture(c(), P::idle));
  ASSERT_TRUE(wait_snapshot([](const NotetakerSnapshot& s) { return s.phase == P::idle; }));
  // Phase idle does not mean that the texts are stored yet, so the note is read again at each
  // wake-up until both segments are there.
  ASSERT_TRUE(events_->wait_for([&](const auto&) { return note(id).segments.size() == 2; }));
  NotetakerNote stored = note(id);
  EXPECT_EQ(stored.segments[0].source, NotetakerSource::microphone);
  EXPECT_EQ(stored.segments[0].text, "from the microphone");
  EXPECT_EQ(stored.segments[1].source, NotetakerSource::system_audio);
  EXPECT_EQ(stored.segments[1].text, "from the speakers");
  EXPECT_EQ(stored.pending_audio_chunks, 0u);
  EXPECT_EQ(sim_->open_streams(), 0);
  EXPECT_FALSE(microphone_->load());
}

TEST_F(NativeCaptureTest, AMicrophoneThatGoesAwayEndsTheRecordingInError) {
  const std::string id = new_note();
  ASSERT_TRUE(start_capture(coordinator_, id));
  ASSERT_TRUE(
      sim_->event(SimMeetingSource::microphone, platform::MeetingAudioEvent::device_alive_changed));
  ASSERT_TRUE(wait_phase(P::error));
  EXPECT_EQ(snapshot(c()).error, NotetakerError::microphone_unavailable);
  EXPECT_EQ(sim_->open_streams(), 0);
  EXPECT_FALSE(microphone_->load());
}

}  // namespace
}  // namespace corvane::notetaker
