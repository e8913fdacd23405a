/*
 * Tests the path of meeting audio from the native callbacks to the note taker's sinks. The first
 * tests call the code mapping and the two callbacks directly on a context filled by hand, checking
 * what is accepted, how the bounded queue refuses and which failure gets reported. The later ones
 * run the whole bridge against simulated meeting audio installed as the platform's facility. There
 * a capture goes from start through delivered samples to stop, which flushes what is left to the
 * sample sink and reports refused chunks and failures.
 */
#include "notetaker/capture_bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <vector>

#include "../support/eventually.hpp"
#include "../support/installed_platform.hpp"
#include "platform/sim/sim_meeting_audio.hpp"

namespace corvane::notetaker {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimMeetingAudio;
using platform::sim::SimMeetingAudioScript;
using platform::sim::SimMeetingSource;

using corvane::testing::kPatience;

// Keeps what the bridge forwards. The lock lets the test read the list or switch to refusing while
// another thread is forwarding.
class RecordingSampleSink final : public SampleSink {
 public:
  bool forward_samples(NativeChunk chunk) override {
    MutexLock lock(mu_);
    // The chunk is recorded before the answer is given, so a refused chunk is in the list too. The
    // last test counts on that when it expects one chunk.
    chunks_.push_back(std::move(chunk));
    return accept_;
  }
  void refuse() {
    MutexLock lock(mu_);
    accept_ = false;
  }
  // Returns a copy made under the lock, so the caller can look through it while more chunks
  // arrive.
  std::vector<NativeChunk> chunks() {
    MutexLock lock(mu_);
    return chunks_;
  }

 private:
  Mutex mu_;
  std::vector<NativeChunk> chunks_ GUARDED_BY(mu_);
  bool accept_ GUARDED_BY(mu_) = true;
};

class RecordingFailureSink final : public FailureSink {
 public:
  // The code is stored under the lock and the waiter is woken after the lock is released, so it
  // need not wake up only to block on it.
  void on_capture_failure(std::int32_t capture_error) override {
    {
      MutexLock lock(mu_);
      codes_.push_back(capture_error);
    }
    cv_.notify_all();
  }
  // Because of the condition, a failure that came before the call returns true at once. False
  // means that none came within kPatience.
  bool wait() {
    MutexLock lock(mu_);
    return lock.wait_for(cv_, kPatience, [this]() REQUIRES(mu_) { return !codes_.empty(); });
  }
  std::vector<std::int32_t> codes() {
    MutexLock lock(mu_);
    return codes_;
  }

 private:
  Mutex mu_;
  std::condition_variable cv_;
  std::vector<std::int32_t> codes_ GUARDED_BY(mu_);
};

// The numbering differs between the two sides, so a native code must not be passed on as it is: 4
// becomes 5 and 6 becomes 3. Values outside 1 to 7, such as 8, 0 and -1, also become 5.
TEST(NativeCaptureCodes, MapToCaptureErrors) {
  struct Case {
    std::int32_t native;
    std::int32_t capture_error;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 5}, {5, 6}, {6, 3}, {7, 4}, {8, 5}, {0, 5}, {-1, 5}};
  for (const auto& c : cases)
    EXPECT_EQ(native_capture_error(c.native), c.capture_error) << c.native;
}

// Covers the limits on both sides: 240,000 samples, which is 15 s at 16 kHz, and a span of 15,000
// ms. The sample count and the time span are checked separately and need not agree, as 16 samples
// over 15,000 ms are taken.
TEST(MeetingChunkCallback, ChecksEveryChunkBeforeItIsQueued) {
  const float max = std::numeric_limits<float>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::uint32_t source;
    std::uint32_t count;
    std::uint64_t start_ms;
    std::uint64_t end_ms;
    float odd_sample;  // placed in the middle of the buffer
    bool taken;
  } cases[] = {
      {"240,000 samples", 0, 240000, 0, 15000, 0.5f, true},
      {"240,001 samples", 0, 240001, 0, 15000, 0.5f, false},
      {"no samples", 0, 0, 0, 1, 0.5f, false},
      {"a span of 15,000 ms", 1, 16, 1000, 16000, 0.5f, true},
      {"a span of 15,001 ms", 1, 16, 1000, 16001, 0.5f, false},
      {"an end at the start", 0, 16, 500, 500, 0.5f, false},
      {"an end before the start", 0, 16, 500, 499, 0.5f, false},
      {"source 2", 2, 16, 0, 1, 0.5f, false},
      {"NaN", 0, 16, 0, 1, nan, false},
      {"+infinity", 0, 16, 0, 1, inf, false},
      {"-infinity", 0, 16, 0, 1, -inf, false},
      {"-0.0", 0, 16, 0, 1, -0.0f, true},
      {"a subnormal", 0, 16, 0, 1, std::numeric_limits<float>::denorm_min(), true},
      {"the largest floats", 1, 16, 0, 1, -max, true},
  };
  auto [sender, receiver] = make_bounded_channel<NativeChunk>(kChunkHandOffCapacity);
  MeetingCallbackContext context;
  {
    // The sender sits in an optional guarded by this lock, which is how a stop can take it away
    // while callbacks may still arrive.
    MutexLock lock(context.sender_lock);
    context.sender.emplace(std::move(sender));
  }
  context.failed = std::make_shared<std::atomic<bool>>(false);
  // One sample longer than the limit, so that the oversized case still points at real memory.
  // Filling it with the largest float shows that large finite values are not refused.
  std::vector<float> samples(240001, max);
  for (const auto& c : cases) {
    std::vector<float> buffer(samples.begin(), samples.begin() + c.count);
    // The odd value goes in the middle, so a check of just the first or last sample would miss it.
    if (!buffer.empty()) buffer[buffer.size() / 2] = c.odd_sample;
    // With a count of 0 the pointer is still valid, so the refusal is due to the count and not to
    // a null pointer.
    std::int32_t answer =
        on_meeting_chunk(&context, c.source, c.count ? buffer.data() : samples.data(), c.count,
                         c.start_ms, c.end_ms);
    EXPECT_EQ(answer, c.taken ? 0 : 1) << c.name;
    if (!c.taken) continue;
    // Each accepted chunk is taken out again right below, so the queue never fills up during the
    // table.
    ASSERT_EQ(receiver.size(), 1u) << c.name;
    auto chunk = receiver.receive();
    EXPECT_EQ(chunk->source,
              c.source == 0 ? NotetakerSource::microphone : NotetakerSource::system_audio);
    EXPECT_EQ(chunk->start_ms, c.start_ms);
    EXPECT_EQ(chunk->end_ms, c.end_ms);
    EXPECT_EQ(chunk->samples.size(), c.count);
    // Compares bits, not values: -0.0 equals 0.0 as a float, so a comparison with == would not
    // notice a lost sign.
    EXPECT_EQ(std::memcmp(chunk->samples.data(), buffer.data(), c.count * sizeof(float)), 0);
  }
  EXPECT_EQ(receiver.size(), 0u);
  float one = 0.1f;
  EXPECT_EQ(on_meeting_chunk(nullptr, 0, &one, 1, 0, 1), 1);
  EXPECT_EQ(on_meeting_chunk(&context, 0, nullptr, 1, 0, 1), 1);
  // Four waiting chunks fill the queue; the fifth is refused at once.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(on_meeting_chunk(&context, 0, &one, 1, i, i + 1), 0);
  EXPECT_EQ(on_meeting_chunk(&context, 0, &one, 1, 4, 5), 1);
  // The oldest chunk comes out first. Taking it frees one place, so the next call is accepted
  // again.
  EXPECT_EQ(receiver.receive()->start_ms, 0u);
  EXPECT_EQ(on_meeting_chunk(&context, 0, &one, 1, 5, 6), 0);
  // Once the stop has taken the sender, every chunk is refused.
  {
    // Holds the same lock as above, as the code that takes the sender has to while callbacks can
    // run.
    MutexLock lock(context.sender_lock);
    context.sender.reset();
  }
  EXPECT_EQ(on_meeting_chunk(&context, 0, &one, 1, 6, 7), 1);
}

TEST(MeetingFailureCallback, OnlyTheFirstFailureReachesTheSink) {
  // The codes are native and the reported value is the mapped one of the first: 6 gives 3, and the
  // 4 after it, which would give 5, is dropped.
  struct Case {
    std::vector<std::int32_t> codes;
    std::int32_t reported;
  } cases[] = {{{6, 4}, 3}, {{0}, 5}, {{9}, 5}, {{7, 7, 1}, 4}};
  for (const auto& c : cases) {
    auto sink = std::make_shared<RecordingFailureSink>();
    MeetingCallbackContext context;
    context.failure_sink = sink;
    context.failed = std::make_shared<std::atomic<bool>>(false);
    for (std::int32_t code : c.codes) {
      // The flag is cleared before each call, so the second failure finds it false and must still
      // be kept from the sink. The limit to one report therefore cannot rest on this flag.
      context.failed->store(false);
      on_meeting_failure(&context, code);
      EXPECT_TRUE(context.failed->load()) << "every failure sets the flag";
    }
    ASSERT_TRUE(sink->wait());
    EXPECT_EQ(sink->codes(), (std::vector<std::int32_t>{c.reported}));
  }
  on_meeting_failure(nullptr, 4);
}

class NativeMeetingAudioTest : public ::testing::Test {
 protected:
  void SetUp() override { use(SimMeetingAudioScript{}); }
  void TearDown() override {
    // The bridge is destroyed while the simulated facility is still installed; the facility is
    // removed after it.
    bridge.reset();
    testing::use_facility(&platform::Platform::meeting_audio, nullptr);
  }
  // Replaces the simulator and the installed facility but keeps the bridge, so one bridge can be
  // tried against several devices in a row.
  void use(SimMeetingAudioScript script) {
    sim = std::make_shared<SimMeetingAudio>(clock, std::move(script));
    testing::use_facility(&platform::Platform::meeting_audio, sim);
  }
  NotetakerResult<void> start(std::optional<std::string> device = std::nullopt) {
    return bridge->start(device, samples, failures);
  }

  VirtualClock clock;
  std::shared_ptr<SimMeetingAudio> sim;
  std::shared_ptr<RecordingSampleSink> samples = std::make_shared<RecordingSampleSink>();
  std::shared_ptr<RecordingFailureSink> failures = std::make_shared<RecordingFailureSink>();
  std::unique_ptr<NativeMeetingAudio> bridge = std::make_unique<NativeMeetingAudio>();
};

TEST_F(NativeMeetingAudioTest, FlushedChunksReachTheSinkBeforeStopReturns) {
  // A stop with no capture running is a success, not an error.
  EXPECT_TRUE(bridge->stop()) << "nothing to stop";
  ASSERT_TRUE(start("CoreAudio:builtin-mic"));
  EXPECT_TRUE(bridge->is_live());
  // The second start is turned away and the running capture goes on, as the deliveries below show.
  EXPECT_EQ(start().error(), NotetakerError::busy);
  // Neither buffer fills a chunk, so both wait inside the capture until the stop flushes them. The
  // list is read only after stop has returned, with no waiting, because they must be in the sink
  // by then.
  ASSERT_TRUE(sim->deliver(SimMeetingSource::microphone, std::vector<float>(4800, 0.2f), 0s));
  ASSERT_TRUE(sim->deliver(SimMeetingSource::system_audio, std::vector<float>(9600, 0.2f), 0s));
  EXPECT_TRUE(bridge->stop());
  auto chunks = samples->chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].source, NotetakerSource::microphone);
  EXPECT_EQ(chunks[1].source, NotetakerSource::system_audio);
  EXPECT_FALSE(bridge->is_live());
  EXPECT_TRUE(failures->codes().empty());
  // Another capture on a fresh native session.
  ASSERT_TRUE(start());
  EXPECT_TRUE(bridge->stop());
}

TEST_F(NativeMeetingAudioTest, StartFailuresMapToNotetakerErrors) {
  struct Case {
    const char* name;
    SimMeetingAudioScript script;
    std::optional<std::string> device;
    NotetakerError error;
  } cases[] = {
      {"not authorised", {.authorized = false}, std::nullopt, NotetakerError::microphone_denied},
      {"no such microphone", {}, "usb", NotetakerError::microphone_unavailable},
      {"system audio refused", {.system_open_code = 1}, {}, NotetakerError::system_audio_denied},
      {"system audio failed",
       {.system_open_code = 7},
       {},
       NotetakerError::system_audio_unavailable},
      {"a NUL in the identifier",
       {},
       std::string("builtin-mic\0x", 13),
       NotetakerError::device_unavailable},
  };
  // Each row gets a fresh simulator but the same bridge, so a failed start must leave the bridge
  // ready for the next. The identifier with the NUL is built with an explicit length of 13, since
  // a plain literal would end at the NUL.
  for (auto& c : cases) {
    use(c.script);
    auto result = start(c.device);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_FALSE(bridge->is_live()) << c.name;
    EXPECT_EQ(sim->open_streams(), 0) << c.name;
  }
  // The identifier with a NUL never reached the native start.
  EXPECT_EQ(sim->opened_microphone(), std::nullopt);
  use({});
  ASSERT_TRUE(start());
  EXPECT_TRUE(bridge->stop());
  EXPECT_TRUE(failures->codes().empty());
}

TEST_F(NativeMeetingAudioTest, AFailedStartThatStaysLiveIsKeptUntilAStopReleasesIt) {
  // The microphone cannot be released by the failed start, nor by the clean-up right after it.
  use({.system_start_code = 7, .microphone_close_failures = 2});
  // The error reported is the system audio's, which made the start fail, not that of the
  // microphone that would not close.
  EXPECT_EQ(start().error(), NotetakerError::system_audio_unavailable);
  EXPECT_TRUE(bridge->is_live());
  // The kept session answers busy without a native call: nothing more is opened.
  EXPECT_EQ(sim->open_streams(), 1);
  EXPECT_EQ(start().error(), NotetakerError::busy);
  EXPECT_EQ(sim->open_streams(), 1);
  // The two scripted close failures are used up by now, so this attempt succeeds and the open
  // stream count drops to 0.
  EXPECT_TRUE(bridge->stop());
  EXPECT_FALSE(bridge->is_live());
  EXPECT_EQ(sim->open_streams(), 0);
  use({});
  ASSERT_TRUE(start());
  EXPECT_TRUE(bridge->stop());
}

TEST_F(NativeMeetingAudioTest, ARefusedChunkAbortsTheCaptureAndFailsTheStop) {
  use({.microphone_format = {16000, 1}});
  // Set before the start, so the very first chunk is refused.
  samples->refuse();
  ASSERT_TRUE(start());
  // 16 s at 16 kHz fills a chunk while the capture runs.
  for (int i = 0; i < 32; ++i) {
    // Buffers of 8000 samples reach 240,000 with the 30th. The answer of deliver is not checked,
    // because the capture may abort before the loop is done.
    sim->deliver(SimMeetingSource::microphone, std::vector<float>(8000, 0.2f), i * 500ms);
  }
  ASSERT_TRUE(failures->wait());
  // The abort carries native code 4, which the sink receives mapped to 5.
  EXPECT_EQ(failures->codes(), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(sim->error_lines(),
            (std::vector<std::string>{"Capture abort code=4 reason=chunk_listener_rejected"}));
  // The stop reports the failure and still releases the capture; the two are independent.
  EXPECT_EQ(bridge->stop().error(), NotetakerError::capture_failed);
  EXPECT_FALSE(bridge->is_live());
}

TEST_F(NativeMeetingAudioTest, AChunkRefusedAfterTheNativeStopStillFailsTheStop) {
  samples->refuse();
  ASSERT_TRUE(start());
  // Too short to fill a chunk, so nothing reaches the refusing sink until the stop flushes it.
  ASSERT_TRUE(sim->deliver(SimMeetingSource::system_audio, std::vector<float>(9600, 0.2f), 0s));
  // The native stop succeeds; the sink refuses the flushed chunk afterwards.
  EXPECT_EQ(bridge->stop().error(), NotetakerError::capture_failed);
  EXPECT_EQ(samples->chunks().size(), 1u);
  // The native capture itself did not fail, so the refusal is told through the result of stop and
  // not through the failure sink.
  EXPECT_TRUE(failures->codes().empty());
  EXPECT_TRUE(sim->error_lines().empty());
}

}  // namespace
}  // namespace corvane::notetaker
