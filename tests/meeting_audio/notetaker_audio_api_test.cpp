/*
 * Drives the meeting capture's C interface through its handle, from creation over start and stop
 * to destruction, with a simulated capture installed in the platform. Calls is the context passed
 * at creation: its static callbacks cast it back and record chunk sources and failure codes. A
 * mutex guards those records, so callbacks and the test may touch them from different threads, and
 * a condition variable lets the test wait for a failure.
 */
#include "zarqo/notetaker_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <vector>

#include "base/mutex.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_meeting_audio.hpp"
#include "platform/sim/sim_platform.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimMeetingAudio;
using platform::sim::SimMeetingSource;

struct Calls {
  Mutex mu;
  std::condition_variable cv;
  std::vector<std::uint32_t> chunk_sources GUARDED_BY(mu);
  std::vector<std::int32_t> failures GUARDED_BY(mu);
  // When set, the samples callback tries to destroy this handle from within itself.
  zarqo_notetaker_audio* destroy_inside GUARDED_BY(mu) = nullptr;

  static std::int32_t samples(void* ctx, std::uint32_t source, const float*, std::uint32_t,
                              std::uint64_t, std::uint64_t) {
    auto* self = static_cast<Calls*>(ctx);
    zarqo_notetaker_audio* destroy = nullptr;
    {
      MutexLock lock(self->mu);
      self->chunk_sources.push_back(source);
      destroy = self->destroy_inside;
    }
    // Called after the lock's scope has ended, so that mu is not held during a call into the
    // interface.
    if (destroy) zarqo_notetaker_audio_destroy(destroy);
    return 0;
  }
  static void failure(void* ctx, std::int32_t code) {
    auto* self = static_cast<Calls*>(ctx);
    {
      MutexLock lock(self->mu);
      self->failures.push_back(code);
    }
    self->cv.notify_all();
  }
  bool wait_failure() {
    MutexLock lock(mu);
    // The predicate is checked before waiting, so a failure reported earlier is not missed. The
    // time limit turns a missing failure into false instead of a hang.
    return lock.wait_for(cv, 20s, [this]() REQUIRES(mu) { return !failures.empty(); });
  }
};

class NotetakerAudioApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Platform p = platform::sim::make_platform().platform;
    // Swaps in the fixture's own simulation, so that tests can script it and see what was opened.
    p.meeting_audio = sim;
    platform::install_platform(p);
  }
  void TearDown() override { platform::install_platform({}); }

  VirtualClock clock;
  // Built from clock, so it must stay declared after it: members are initialised in declaration
  // order.
  std::shared_ptr<SimMeetingAudio> sim = std::make_shared<SimMeetingAudio>(clock);
  Calls calls;
};

TEST_F(NotetakerAudioApiTest, CreationNeedsBothCallbacksAndACapture) {
  EXPECT_EQ(zarqo_notetaker_audio_create(&calls, nullptr, &Calls::failure), nullptr);
  EXPECT_EQ(zarqo_notetaker_audio_create(&calls, &Calls::samples, nullptr), nullptr);
  // An empty platform has no meeting capture, so creation fails even with both callbacks given.
  platform::install_platform({});
  EXPECT_EQ(zarqo_notetaker_audio_create(&calls, &Calls::samples, &Calls::failure), nullptr);
  // A null context is handed back as it is.
  SetUp();
  auto* handle = zarqo_notetaker_audio_create(nullptr, &Calls::samples, &Calls::failure);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(zarqo_notetaker_audio_is_live(handle));
  zarqo_notetaker_audio_destroy(handle);
}

TEST_F(NotetakerAudioApiTest, ARejectedChunkAbortsOnlyARunningCapture) {
  auto* handle = zarqo_notetaker_audio_create(&calls, &Calls::samples, &Calls::failure);
  ASSERT_NE(handle, nullptr);
  // Rejecting before a start, and again after a stop, must leave no failure behind: the next start
  // succeeds and the list stays empty.
  zarqo_notetaker_audio_reject_chunk(handle);
  ASSERT_EQ(zarqo_notetaker_audio_start(handle, nullptr), 0);
  EXPECT_TRUE(zarqo_notetaker_audio_is_live(handle));
  EXPECT_EQ(zarqo_notetaker_audio_stop(handle), 0);
  zarqo_notetaker_audio_reject_chunk(handle);
  {
    MutexLock lock(calls.mu);
    EXPECT_TRUE(calls.failures.empty());
  }
  ASSERT_EQ(zarqo_notetaker_audio_start(handle, nullptr), 0);
  zarqo_notetaker_audio_reject_chunk(handle);
  ASSERT_TRUE(calls.wait_failure());
  {
    MutexLock lock(calls.mu);
    EXPECT_EQ(calls.failures, (std::vector<std::int32_t>{4}));
  }
  // The code of the aborted run is kept, so a repeated stop returns it again.
  EXPECT_EQ(zarqo_notetaker_audio_stop(handle), 4);
  EXPECT_EQ(zarqo_notetaker_audio_stop(handle), 4);
  EXPECT_FALSE(zarqo_notetaker_audio_is_live(handle));
  zarqo_notetaker_audio_destroy(handle);
}

TEST_F(NotetakerAudioApiTest, TheMicrophoneTextIsCopiedWithInvalidBytesReplaced) {
  platform::sim::SimMeetingAudioScript script;
  script.inputs = {{"usb-\xEF\xBF\xBD", "USB"}, {"", "Unnamed"}};
  sim->set_script(script);
  auto* handle = zarqo_notetaker_audio_create(&calls, &Calls::samples, &Calls::failure);
  ASSERT_NE(handle, nullptr);
  // The lone byte E9 is not valid UTF-8 and is replaced by U+FFFD, whose bytes are EF BF BD, which
  // matches the scripted input. The prefix is dropped whatever its letter case.
  ASSERT_EQ(zarqo_notetaker_audio_start(handle, "coreaudio:usb-\xE9"), 0);
  EXPECT_EQ(sim->opened_microphone(), "usb-\xEF\xBF\xBD");
  EXPECT_EQ(zarqo_notetaker_audio_stop(handle), 0);
  // The prefix alone is an empty identifier: here an input has an empty uid.
  ASSERT_EQ(zarqo_notetaker_audio_start(handle, "CoreAudio:"), 0);
  EXPECT_EQ(sim->opened_microphone(), "");
  EXPECT_EQ(zarqo_notetaker_audio_stop(handle), 0);
  zarqo_notetaker_audio_destroy(handle);
}

TEST_F(NotetakerAudioApiTest, LiveUntilEverythingIsReleasedAndDestroyRefusedInsideACallback) {
  platform::sim::SimMeetingAudioScript script;
  // One scripted close failure: the first stop returns 4 and leaves the handle live, a start then
  // is refused with 5, and the second stop finishes the release and returns 0.
  script.microphone_close_failures = 1;
  sim->set_script(script);
  auto* handle = zarqo_notetaker_audio_create(&calls, &Calls::samples, &Calls::failure);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(zarqo_notetaker_audio_start(handle, nullptr), 0);
  EXPECT_EQ(zarqo_notetaker_audio_stop(handle), 4);
  EXPECT_TRUE(zarqo_notetaker_audio_is_live(handle));
  EXPECT_EQ(zarqo_notetaker_audio_start(handle, nullptr), 5);
  EXPECT_EQ(zarqo_notetaker_audio_stop(handle), 0);
  EXPECT_FALSE(zarqo_notetaker_audio_is_live(handle));
  // A destroy from inside the samples callback leaves the handle usable.
  {
    MutexLock lock(calls.mu);
    calls.destroy_inside = handle;
  }
  ASSERT_EQ(zarqo_notetaker_audio_start(handle, nullptr), 0);
  ASSERT_TRUE(sim->deliver(SimMeetingSource::microphone, std::vector<float>(4800, 0.1f), 0s));
  EXPECT_EQ(zarqo_notetaker_audio_stop(handle), 0);
  {
    MutexLock lock(calls.mu);
    EXPECT_EQ(calls.chunk_sources, (std::vector<std::uint32_t>{0}));
    // Cleared so that a callback during the next run makes no destroy attempt of its own.
    calls.destroy_inside = nullptr;
  }
  ASSERT_EQ(zarqo_notetaker_audio_start(handle, nullptr), 0);
  // Destroys a handle whose capture is still running, with no stop before it.
  zarqo_notetaker_audio_destroy(handle);
}

}  // namespace
}  // namespace corvane
