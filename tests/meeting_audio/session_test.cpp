/*
 * Drives NotetakerAudioSession through start, conversion, abort and stop against a simulated
 * platform and a virtual clock. Buffers and device events go in through SimMeetingAudio; converted
 * chunks and failure codes come out at Sink, and the abort lines are read back from the simulator.
 * Callbacks can run while the test thread is waiting, so Sink keeps its state under one mutex and
 * tests wait on it before they check a failure. One clock and one sink last for a whole test while
 * make() replaces the simulator and the session, so table tests must clear the sink state an
 * earlier case left.
 */
#include "meeting_audio/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "base/mutex.hpp"
#include "platform/sim/sim_meeting_audio.hpp"

namespace corvane::meeting_audio {
namespace {

using namespace std::chrono_literals;
using platform::MeetingAudioEvent;
using platform::MeetingAudioFormat;
using platform::sim::SimMeetingAudio;
using platform::sim::SimMeetingAudioScript;
using platform::sim::SimMeetingSource;

constexpr auto kMic = SimMeetingSource::microphone;
constexpr auto kSystem = SimMeetingSource::system_audio;
using corvane::testing::eventually;
using corvane::testing::kPatience;

// One chunk as the session reported it. Source 0 is the microphone and 1 is system audio; count is
// in samples, 16 to the millisecond, and the stamps are milliseconds since the run started. The
// sample data itself is not kept.
struct Got {
  std::uint32_t source;
  std::uint32_t count;
  std::uint64_t start_ms;
  std::uint64_t end_ms;
};

// The consumer end of the session: records chunks and failures, and can refuse chunks of one
// source, hold the conversion queue inside a chunk, or run something inside a callback.
struct Sink {
  Mutex mu;
  std::condition_variable cv;
  std::vector<Got> chunks GUARDED_BY(mu);
  std::vector<std::int32_t> failures GUARDED_BY(mu);
  // Wider than the 32-bit source it is compared with, so that -1 can match no source and means
  // that nothing is refused.
  std::int64_t refuse_source GUARDED_BY(mu) = -1;
  bool hold GUARDED_BY(mu) = false;
  // Set when a chunk is parked and not cleared by release(), so a test that holds the queue again
  // must reset it first, or wait_held() returns at once.
  bool held GUARDED_BY(mu) = false;
  std::function<void()> inside_samples GUARDED_BY(mu);
  std::function<void()> inside_failure GUARDED_BY(mu);

  // Runs as the session's chunk callback: a return of 0 accepts the chunk and 1 refuses it. The
  // chunk is recorded before the refusal is decided, so a refused chunk still shows up in got().
  static std::int32_t on_samples(void* ctx, std::uint32_t source, const float*, std::uint32_t count,
                                 std::uint64_t start_ms, std::uint64_t end_ms) {
    auto* self = static_cast<Sink*>(ctx);
    std::function<void()> inside;
    MutexLock lock(self->mu);
    self->chunks.push_back({source, count, start_ms, end_ms});
    if (self->hold) {
      self->held = true;
      self->cv.notify_all();
      // The wait gives up mu while it is parked, which lets release() clear hold and lets the test
      // read the sink meanwhile. The thread stays inside the callback, so no further buffer is
      // converted until then.
      lock.wait(self->cv, [self]() REQUIRES(self->mu) { return !self->hold; });
    }
    // Both the hook and the verdict are taken while mu is held, since the test may change them.
    // The hook runs after the unlock, so it can call the session, or lock the sink itself, without
    // deadlocking on mu.
    inside = self->inside_samples;
    bool refuse = static_cast<std::int64_t>(source) == self->refuse_source;
    lock.unlock();
    if (inside) inside();
    return refuse ? 1 : 0;
  }
  static void on_failure(void* ctx, std::int32_t code) {
    auto* self = static_cast<Sink*>(ctx);
    std::function<void()> inside;
    {
      // Notified under the lock: once the waiting test sees the failure it may destroy the sink,
      // so nothing of it may be touched after the lock is released.
      MutexLock lock(self->mu);
      self->failures.push_back(code);
      // Copied to a local because the hook has to run after the unlock, when the sink may already
      // be gone.
      inside = self->inside_failure;
      self->cv.notify_all();
    }
    if (inside) inside();
  }

  // Returns false when kPatience runs out. A failure left from an earlier case satisfies it
  // immediately, which is why loops empty failures before they start the next run.
  bool wait_failure() {
    MutexLock lock(mu);
    return lock.wait_for(cv, kPatience, [this]() REQUIRES(mu) { return !failures.empty(); });
  }
  bool wait_held() {
    MutexLock lock(mu);
    return lock.wait_for(cv, kPatience, [this]() REQUIRES(mu) { return held; });
  }
  void release() {
    {
      MutexLock lock(mu);
      hold = false;
    }
    cv.notify_all();
  }
  // Hands out a copy made under the lock, so the caller can compare it while callbacks go on
  // adding to the original.
  std::vector<std::int32_t> failure_codes() {
    MutexLock lock(mu);
    return failures;
  }
  std::vector<Got> got() {
    MutexLock lock(mu);
    return chunks;
  }
};

// A square wave of amplitude 0.25 that repeats every 32 samples. The argument counts samples, not
// frames: tone(16000) is one second of 16 kHz mono, but only 8000 frames of stereo.
std::vector<float> tone(std::size_t samples) {
  std::vector<float> v(samples);
  for (std::size_t i = 0; i < samples; ++i) v[i] = (i % 32 < 16) ? 0.25f : -0.25f;
  return v;
}

class SessionTest : public ::testing::Test {
 protected:
  // Can be called repeatedly in one test. Each call brings a fresh simulator, so aborts() starts
  // empty again, but the clock keeps its time and the sink keeps its records and settings.
  void make(SimMeetingAudioScript script = {}) {
    sim = std::make_shared<SimMeetingAudio>(clock, std::move(script));
    session = NotetakerAudioSession::create(sim, &sink, &Sink::on_samples, &Sink::on_failure);
    ASSERT_TRUE(session);
  }
  // A test that failed while the conversion queue was held lets it go first.
  void TearDown() override {
    sink.release();
    if (session) session->stop();
  }
  // The abort lines the session logged.
  std::vector<std::string> aborts() { return sim->error_lines(); }

  // Declaration order matters: members are destroyed in reverse, so the fixture lets go of the
  // session and the simulator before the sink and the clock. The session was given the raw address
  // of sink as its callback context.
  VirtualClock clock;
  Sink sink;
  std::shared_ptr<SimMeetingAudio> sim;
  std::shared_ptr<NotetakerAudioSession> session;
};

TEST_F(SessionTest, StartCodesAndWhatAFailedStartLeaves) {
  struct Case {
    const char* name;
    std::function<void(SimMeetingAudioScript&)> script;
    std::optional<std::string> microphone;
    // Expected result of start(): 0 is a running session, 1 a privacy refusal, 2 missing
    // authorisation, 6 a microphone problem and 7 a system audio problem. The second start further
    // down adds 5, for a session that is already live.
    std::int32_t code;
  } cases[] = {
      {"not authorised", [](auto& s) { s.authorized = false; }, std::nullopt, 2},
      {"no default input", [](auto& s) { s.default_input.reset(); }, std::nullopt, 6},
      {"unknown microphone", [](auto&) {}, "usb-headset", 6},
      {"empty identifier", [](auto&) {}, "", 6},
      {"microphone format refused",
       [](auto& s) {
         s.microphone_format = {4000, 1};
       },
       {},
       6},
      {"system audio refused by privacy", [](auto& s) { s.system_open_code = 1; }, {}, 1},
      {"system audio unavailable", [](auto& s) { s.system_open_code = 7; }, {}, 7},
      {"system format refused",
       [](auto& s) {
         // 33 channels is one more than the 32 with which the budget test below opens the
         // microphone successfully.
         s.system_format = {48000, 33};
       },
       {},
       7},
      {"microphone does not start", [](auto& s) { s.microphone_start_code = 6; }, {}, 6},
      {"system audio start refused", [](auto& s) { s.system_start_code = 1; }, {}, 1},
      {"system audio does not start", [](auto& s) { s.system_start_code = 7; }, {}, 7},
      {"started", [](auto&) {}, "CoreAudio:builtin-mic", 0},
  };
  for (const auto& c : cases) {
    SimMeetingAudioScript script;
    c.script(script);
    make(script);
    EXPECT_EQ(session->start(c.microphone), c.code) << c.name;
    if (c.code != 0) {
      // Nothing stays open, nothing is live, and no failure follows.
      EXPECT_EQ(sim->open_streams(), 0) << c.name;
      EXPECT_FALSE(session->is_live()) << c.name;
      EXPECT_EQ(session->stop(), 0) << c.name;
      // No case clears the sink, so this covers the failed starts of all the earlier cases as
      // well.
      EXPECT_TRUE(sink.failure_codes().empty()) << c.name;
    } else {
      EXPECT_TRUE(session->is_live());
      // The identifier passed in was "CoreAudio:builtin-mic"; the part up to the colon is gone by
      // the time the device is opened.
      EXPECT_EQ(sim->opened_microphone(), "builtin-mic");
      EXPECT_EQ(session->start(std::nullopt), 5) << "a second start";
    }
    session->stop();
  }
}

TEST_F(SessionTest, FinalChunksArriveMicrophoneFirstBeforeStopReturns) {
  // The two sources differ in rate and channel count, yet both must come out as 16 samples per
  // millisecond. Six system buffers of 16000 samples are 48000 stereo frames, one second at 48
  // kHz, and so about 16000 output samples.
  make({.microphone_format = {16000, 1}, .system_format = {48000, 2}});
  ASSERT_EQ(session->start(std::nullopt), 0);
  clock.advance_to(1s);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(sim->deliver(kSystem, tone(16000), clock.now() + i * 8000 * 1s / 48000));
  }
  // The microphone is fed after system audio on purpose: its chunk must still come first, so the
  // order of the final flush does not follow the order of delivery.
  ASSERT_TRUE(sim->deliver(kMic, tone(8000), clock.now()));
  ASSERT_TRUE(sim->deliver(kMic, tone(8000), clock.now() + 500ms));
  EXPECT_EQ(session->stop(), 0);
  auto got = sink.got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].source, 0u);
  EXPECT_EQ(got[0].start_ms, 1000u);
  EXPECT_NEAR(got[0].count, 16000.0, 2.0);
  EXPECT_EQ(got[1].source, 1u);
  EXPECT_EQ(got[1].start_ms, 1000u);
  EXPECT_NEAR(got[1].count, 16000.0, 2.0);
  // The end stamp follows from the samples really delivered, in whole milliseconds: 16000 samples
  // end at 1000 + 1000 = 2000, while 15999 would end at 1999. The exact check therefore holds
  // within the tolerance allowed for count.
  EXPECT_EQ(got[1].end_ms, got[1].start_ms + got[1].count / 16);
  EXPECT_FALSE(session->is_live());
  EXPECT_TRUE(sink.failure_codes().empty());
  // A clean stop lets a new run start on the same session.
  ASSERT_EQ(session->start(std::nullopt), 0);
  EXPECT_EQ(session->stop(), 0);
}

TEST_F(SessionTest, TwoAbortsGiveOneCallbackWithTheFirstCode) {
  make();
  ASSERT_EQ(session->start(std::nullopt), 0);
  ASSERT_TRUE(sim->deliver(kMic, tone(4800), clock.now()));
  ASSERT_TRUE(sim->event(kMic, MeetingAudioEvent::device_alive_changed));
  // The second abort finds the run no longer accepting.
  session->abort(4, "chunk_listener_rejected");
  ASSERT_TRUE(sink.wait_failure());
  // Comparing the whole list also shows that the second abort, with code 4, logged nothing.
  EXPECT_EQ(aborts(),
            (std::vector<std::string>{"Capture abort code=6 reason=property_event_1818850926"}));
  // The run's audio was flushed before the failure.
  auto got = sink.got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].source, 0u);
  // Every later stop answers the abort's code; the failure is not repeated.
  EXPECT_EQ(session->stop(), 6);
  EXPECT_EQ(session->stop(), 6);
  EXPECT_EQ(sink.failure_codes(), (std::vector<std::int32_t>{6}));
  EXPECT_FALSE(session->is_live());
  // An abort of a session that is not running does nothing, logs nothing.
  session->abort(7, "system_input_format");
  EXPECT_EQ(aborts().size(), 1u);
  // A new start clears the code kept from the abort, so the stop after it answers 0 and no longer
  // 6.
  ASSERT_EQ(session->start(std::nullopt), 0);
  EXPECT_EQ(session->stop(), 0);
}

TEST_F(SessionTest, EventsAbortWithTheirSourcesCode) {
  struct Case {
    SimMeetingSource source;
    MeetingAudioEvent event;
    // The code follows the source and the reason follows the event: device_alive_changed gives the
    // same reason text for both sources, but 6 for the microphone and 7 for system audio.
    std::int32_t code;
    const char* reason;
  } cases[] = {
      {kMic, MeetingAudioEvent::device_alive_changed, 6, "property_event_1818850926"},
      {kMic, MeetingAudioEvent::sample_rate_changed, 6, "property_event_1853059700"},
      {kSystem, MeetingAudioEvent::device_alive_changed, 7, "property_event_1818850926"},
      {kSystem, MeetingAudioEvent::format_changed, 7, "property_event_1952869748"},
  };
  for (const auto& c : cases) {
    {
      MutexLock lock(sink.mu);
      sink.failures.clear();
    }
    make();
    ASSERT_EQ(session->start(std::nullopt), 0);
    ASSERT_TRUE(sim->event(c.source, c.event));
    ASSERT_TRUE(sink.wait_failure()) << c.reason;
    EXPECT_EQ(sink.failure_codes(), (std::vector<std::int32_t>{c.code})) << c.reason;
    EXPECT_EQ(aborts().back(),
              "Capture abort code=" + std::to_string(c.code) + " reason=" + c.reason);
    // Read straight after the failure arrives, with no stop in between, so the streams must
    // already be closed when the callback reports.
    EXPECT_EQ(sim->open_streams(), 0);
  }
  // Going to sleep ends the run with 4.
  {
    MutexLock lock(sink.mu);
    sink.failures.clear();
  }
  make();
  ASSERT_EQ(session->start(std::nullopt), 0);
  // The result is 1 while a run is listening for sleep and 0 once that run has ended, as the
  // second call shows.
  EXPECT_EQ(sim->sleep(), 1);
  ASSERT_TRUE(sink.wait_failure());
  EXPECT_EQ(aborts().back(), "Capture abort code=4 reason=system_sleep");
  EXPECT_EQ(sim->sleep(), 0) << "the watch ends with the run";
}

TEST_F(SessionTest, ConfigurationChecksCompareWithTheStart) {
  const MeetingAudioFormat format{48000, 1};
  struct Case {
    platform::MicrophoneConfiguration now;
    // The first case sends the event with nothing changed and expects the run to go on. A
    // configuration event only prompts a comparison, unlike the events of the previous test, which
    // abort by themselves.
    const char* reason;  // null: no abort
  } cases[] = {
      {{true, "builtin-mic", format}, nullptr},
      {{false, "builtin-mic", format}, "microphone_engine_stopped"},
      {{true, std::nullopt, format}, "microphone_device_query_failed"},
      {{true, "usb-headset", format}, "microphone_device_changed"},
      {{true, "builtin-mic", {44100, 1}}, "microphone_format_changed"},
  };
  for (const auto& c : cases) {
    {
      MutexLock lock(sink.mu);
      sink.failures.clear();
    }
    make();
    ASSERT_EQ(session->start(std::nullopt), 0);
    // Set before the event is sent, because the check reads the configuration as it stands when it
    // runs.
    sim->set_microphone_configuration(c.now);
    ASSERT_TRUE(sim->event(kMic, MeetingAudioEvent::configuration_changed));
    if (!c.reason) {
      // The check was queued before the stop, so it has run when the stop answers.
      EXPECT_EQ(session->stop(), 0);
      EXPECT_TRUE(aborts().empty());
      continue;
    }
    ASSERT_TRUE(sink.wait_failure()) << c.reason;
    EXPECT_EQ(aborts().back(), std::string("Capture abort code=6 reason=") + c.reason);
  }
}

TEST_F(SessionTest, AFourSecondMicrophoneGapIsToleratedALongerOneIsNot) {
  // The last microphone buffer comes 1 s into the run. At 5000 ms the gap is exactly 4000 ms,
  // which is allowed; at 5001 ms it is 4001 ms, which ends the run.
  for (auto until : {5000ms, 5001ms}) {
    {
      MutexLock lock(sink.mu);
      sink.failures.clear();
    }
    make();
    // The clock is not reset between the two rounds, so every time is taken relative to this one;
    // the second round begins where the first left off.
    Clock::Duration t0 = clock.now();
    ASSERT_EQ(session->start(std::nullopt), 0);
    clock.advance_to(t0 + 1s);
    ASSERT_TRUE(sim->deliver(kMic, tone(480), clock.now()));
    // System audio does not count as a sign of life of the microphone.
    clock.advance_to(t0 + 3s);
    // Were this buffer counted for the microphone, the gap in the second round would be 2001 ms
    // and the expected timeout would not come.
    ASSERT_TRUE(sim->deliver(kSystem, tone(960), clock.now()));
    // Ticks at 4 s and 5 s; the gap at the last one is measured when it runs.
    clock.advance_to(t0 + until);
    if (until == 5000ms) {
      EXPECT_EQ(session->stop(), 0);
      EXPECT_TRUE(aborts().empty());
    } else {
      ASSERT_TRUE(sink.wait_failure());
      EXPECT_EQ(sink.failure_codes(), (std::vector<std::int32_t>{6}));
      EXPECT_EQ(
          aborts(),
          (std::vector<std::string>{"Capture abort code=6 reason=microphone_callback_timeout"}));
    }
    session->stop();
  }
}

TEST_F(SessionTest, BuffersAreCheckedBeforeTheyAreQueued) {
  struct Case {
    const char* name;
    SimMeetingSource source;
    // A size in bytes, so that partial frames can be expressed. With the default formats a
    // microphone frame is 4 bytes, one float, and a system frame is 8, two floats; 7 bytes thus
    // hold no whole system frame.
    std::size_t bytes;
    bool null_data;
    const char* abort;  // null: taken or ignored without an abort
  } cases[] = {
      {"8192 microphone frames", kMic, 8192 * 4, false, nullptr},
      {"8193 microphone frames", kMic, 8193 * 4, false, "code=4 reason=capture_buffer_capacity"},
      {"an empty microphone buffer", kMic, 0, false,
       "code=4 reason=capture_buffer_budget_exhausted"},
      {"microphone data missing", kMic, 64, true, "code=4 reason=capture_buffer_data"},
      {"8192 system frames", kSystem, 8192 * 8, false, nullptr},
      {"less than a system frame", kSystem, 7, false, nullptr},
      {"8193 system frames", kSystem, 8193 * 8, false, "code=7 reason=system_input_capacity"},
      {"system data missing", kSystem, 64, true, "code=7 reason=system_input_buffer"},
  };
  // Sized for the largest case, 8193 stereo frames or 65544 bytes, so every case can point at the
  // same storage.
  std::vector<float> data(8193 * 2, 0.1f);
  for (const auto& c : cases) {
    {
      MutexLock lock(sink.mu);
      sink.failures.clear();
    }
    make();
    ASSERT_EQ(session->start(std::nullopt), 0) << c.name;
    ASSERT_TRUE(sim->deliver(c.source, c.null_data ? nullptr : data.data(), c.bytes, clock.now()));
    if (!c.abort) {
      EXPECT_EQ(session->stop(), 0) << c.name;
      EXPECT_TRUE(aborts().empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(sink.wait_failure()) << c.name;
    EXPECT_EQ(aborts(), (std::vector<std::string>{std::string("Capture abort ") + c.abort}))
        << c.name;
  }
}

TEST_F(SessionTest, StampsCountFromTheStartOfTheRun) {
  make({.microphone_format = {16000, 1}});
  clock.advance_to(10s);
  ASSERT_EQ(session->start(std::nullopt), 0);
  // A buffer stamped before the start counts from 0.
  ASSERT_TRUE(sim->deliver(kMic, tone(1600), 9s));
  EXPECT_EQ(session->stop(), 0);
  ASSERT_EQ(session->start(std::nullopt), 0);
  // The clock still reads 10 s, so this run also counts from there. The buffer lies 2345.999 ms
  // into it and is expected at 2345: the stamp is cut down to whole milliseconds, not rounded.
  ASSERT_TRUE(sim->deliver(kSystem, tone(3200), 10s + 2345ms + 999us));
  EXPECT_EQ(session->stop(), 0);
  auto got = sink.got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].start_ms, 0u);
  EXPECT_EQ(got[1].source, 1u);
  EXPECT_EQ(got[1].start_ms, 2345u);
}

TEST_F(SessionTest, ARefusedChunkEndsTheRunWithItsSourcesCode) {
  // Source numbers as the callback sees them, so the value serves both to set refuse_source and to
  // pick the stream to feed.
  for (std::int64_t source : {0, 1}) {
    {
      MutexLock lock(sink.mu);
      sink.failures.clear();
      sink.chunks.clear();
      sink.refuse_source = source;
    }
    make({.microphone_format = {16000, 1}, .system_format = {16000, 1}});
    ASSERT_EQ(session->start(std::nullopt), 0);
    // 16 s of audio fills a chunk while it is converted.
    auto s = source == 0 ? kMic : kSystem;
    // The stream closes once the run has aborted; later deliveries find it gone.
    for (int i = 0; i < 32; ++i) sim->deliver(s, tone(8000), clock.now() + i * 500ms);
    ASSERT_TRUE(sink.wait_failure());
    std::int32_t code = source == 0 ? 6 : 7;
    EXPECT_EQ(sink.failure_codes(), (std::vector<std::int32_t>{code}));
    EXPECT_EQ(aborts().front(),
              std::string("Capture abort code=") + std::to_string(code) +
                  (source == 0 ? " reason=microphone_conversion_or_delivery_failed"
                               : " reason=system_conversion_or_delivery_failed"));
    EXPECT_EQ(session->stop(), code);
  }
  // A chunk refused in the final flush makes the stop answer 4.
  {
    MutexLock lock(sink.mu);
    // A refusal in the middle of a run gives system audio's own code, 7. The 9600 samples below
    // are only 0.1 s of stereo and stay buffered until the stop, where the same refusal is
    // answered with 4 instead.
    sink.refuse_source = 1;
  }
  make();
  ASSERT_EQ(session->start(std::nullopt), 0);
  ASSERT_TRUE(sim->deliver(kSystem, tone(9600), clock.now()));
  EXPECT_EQ(session->stop(), 4);
  EXPECT_FALSE(session->is_live());
}

TEST_F(SessionTest, AStreamThatCannotBeReleasedKeepsTheSessionLive) {
  // Only the first attempt to close the system stream fails. The first stop therefore answers 4
  // and leaves the session live, a start is turned away with 5, and the second stop can finish the
  // release.
  make({.system_close_failures = 1});
  ASSERT_EQ(session->start(std::nullopt), 0);
  EXPECT_EQ(session->stop(), 4);
  EXPECT_TRUE(session->is_live());
  EXPECT_EQ(session->start(std::nullopt), 5);
  // The next stop releases it.
  EXPECT_EQ(session->stop(), 0);
  EXPECT_FALSE(session->is_live());
  EXPECT_EQ(sim->open_streams(), 0);
  ASSERT_EQ(session->start(std::nullopt), 0);
  EXPECT_EQ(session->stop(), 0);
}

// The budget edges need the conversion queue held with exactly one buffer in flight: the buffer
// whose conversion fills the first chunk, found with a converter of the same format.
std::size_t buffers_to_fill_a_chunk(MeetingAudioFormat format, std::size_t frames) {
  bool emitted = false;
  // The callback's assignment doubles as its return value: it notes that a chunk came out and
  // accepts it with true. The loop below has no other way to end, so the format must be one the
  // converter takes.
  auto converter = NotetakerAudioConverter::create(
      format.sample_rate, format.channels,
      [&](std::span<const float>, std::uint64_t, std::uint64_t) { return emitted = true; });
  std::vector<float> buffer(frames * format.channels, 0.1f);
  std::size_t n = 0;
  while (!emitted) {
    ++n;
    (*converter)->convert(buffer, 0);
  }
  return n;
}

// Waits until nothing is in flight.
bool converted(NotetakerAudioSession& session) {
  // Asked after every buffer of a table of cases: a short poll keeps the table quick.
  return eventually([&] { return session.in_flight().buffers == 0; }, kPatience, 100us);
}

TEST_F(SessionTest, TheBudgetAdmits128BuffersAnd8MiB) {
  struct Case {
    const char* name;
    MeetingAudioFormat format;
    // Buffers (in bytes) added while one 8192-frame buffer is held in flight; the last one is
    // refused.
    std::vector<std::size_t> more;
  };
  // 32 channels of 4-byte floats make 128 bytes a frame, so a buffer of 8192 frames is exactly 1
  // MiB, or 1048576 bytes.
  const std::size_t wide_frame = 32 * sizeof(float);
  std::vector<std::size_t> small(127, 64);
  // With the held buffer, the 127 small ones make 128, and this one is the 129th. Their bytes come
  // to 32768 + 127 * 64 = 40896, far below the byte limit, so only the buffer count can refuse it.
  small.push_back(64);
  std::vector<std::size_t> big(6, 8192 * wide_frame);
  // The held buffer and the six before this make 7 MiB, so this one is the remaining 1048576 bytes
  // and lands exactly on the limit. The single byte after it goes over, with only eight buffers
  // pending, so the count plays no part.
  big.push_back(8388608 - 7 * 8192 * wide_frame);
  big.push_back(1);
  Case cases[] = {
      {"the 129th buffer", {16000, 1}, small},
      {"one byte past 8,388,608", {16000, 32}, big},
  };
  for (auto& c : cases) {
    {
      MutexLock lock(sink.mu);
      sink.failures.clear();
      // Set before the run starts, so that the very first chunk parks the conversion queue.
      sink.hold = true;
      sink.held = false;
    }
    make({.microphone_format = c.format});
    ASSERT_EQ(session->start(std::nullopt), 0) << c.name;
    std::size_t fill = buffers_to_fill_a_chunk(c.format, 8192);
    std::vector<float> data(8192 * c.format.channels, 0.1f);
    // One buffer at a time, so that the filling itself stays within the budget.
    for (std::size_t i = 0; i < fill; ++i) {
      ASSERT_TRUE(sim->deliver(kMic, data, clock.now()));
      // The last buffer is not waited for: its conversion emits the chunk that parks the queue, so
      // it stays in flight until release().
      if (i + 1 < fill) {
        ASSERT_TRUE(converted(*session)) << c.name << ": buffer " << i;
      }
    }
    ASSERT_TRUE(sink.wait_held()) << c.name;
    auto held = session->in_flight();
    EXPECT_EQ(held.buffers, 1) << c.name;
    EXPECT_EQ(held.bytes, static_cast<std::int64_t>(data.size() * sizeof(float))) << c.name;
    for (std::size_t i = 0; i + 1 < c.more.size(); ++i) {
      ASSERT_TRUE(sim->deliver(kMic, data.data(), c.more[i], clock.now()));
      ASSERT_TRUE(aborts().empty()) << c.name << ": buffer " << i << " was refused";
    }
    auto full = session->in_flight();
    // Each case reaches just one of the two limits, hence the "or". Meeting a limit exactly is
    // still accepted; only the next buffer is refused.
    EXPECT_TRUE(full.buffers == kMaxPendingBuffers || full.bytes == kMaxPendingBytes) << c.name;
    ASSERT_TRUE(sim->deliver(kMic, data.data(), c.more.back(), clock.now()));
    // The abort line is already there while the queue is held, but the failure callback is awaited
    // only after release(), since the run's audio is flushed ahead of it.
    EXPECT_EQ(
        aborts(),
        (std::vector<std::string>{"Capture abort code=4 reason=capture_buffer_budget_exhausted"}))
        << c.name;
    sink.release();
    ASSERT_TRUE(sink.wait_failure()) << c.name;
    EXPECT_EQ(sink.failure_codes(), (std::vector<std::int32_t>{4})) << c.name;
    EXPECT_EQ(session->stop(), 4) << c.name;
  }
}

TEST_F(SessionTest, CallsFromInsideACallbackAreRefused) {
  make();
  std::vector<std::int32_t> inside;
  {
    MutexLock lock(sink.mu);
    // Runs on the thread that delivers the chunk. Both stop and start answer 4 here, and start
    // does so even though the session is live, where a call from outside would get 5.
    sink.inside_samples = [&] {
      inside.push_back(session->stop());
      inside.push_back(session->start(std::nullopt));
      inside.push_back(session->is_live() ? 1 : 0);
    };
  }
  ASSERT_EQ(session->start(std::nullopt), 0);
  ASSERT_TRUE(sim->deliver(kMic, tone(4800), clock.now()));
  EXPECT_EQ(session->stop(), 0);
  // During the final flush the session is still live: it has not finished releasing.
  EXPECT_EQ(inside, (std::vector<std::int32_t>{4, 4, 1}));
  std::vector<std::int32_t> in_failure;
  {
    MutexLock lock(sink.mu);
    sink.inside_samples = nullptr;
    sink.inside_failure = [&] { in_failure.push_back(session->stop()); };
  }
  ASSERT_EQ(session->start(std::nullopt), 0);
  session->abort(4, "chunk_listener_rejected");
  ASSERT_TRUE(sink.wait_failure());
  // on_failure wakes the waiting test first and runs the hook after unlocking, so wait_failure()
  // can return before in_failure is filled. The list is therefore read only after this stop.
  EXPECT_EQ(session->stop(), 4);
  EXPECT_EQ(in_failure, (std::vector<std::int32_t>{4}));
}

}  // namespace
}  // namespace corvane::meeting_audio
