/*
 * Drives the recorder, its sample buffer, the device list and the microphone check with simulated
 * devices on a virtual clock. A test describes a device and its blocks, makes it the default, and
 * starts a capture whose thread moves simulated time forward. A horizon on the clock freezes that
 * time, so that a test can inspect a running capture; without one the capture runs on until its
 * device is lost. Sessions are told apart by id, and the shared microphone flag shows whether a
 * device is still claimed.
 */
#include "audio/recorder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>

#include "../support/eventually.hpp"
#include "audio/devices.hpp"
#include "audio/reduction.hpp"
#include "audio/session.hpp"
#include "base/mutex.hpp"
#include "base/uuid.hpp"
#include "platform/sim/sim_audio_input.hpp"

namespace corvane::audio {
namespace {

using namespace std::chrono_literals;
using corvane::testing::eventually;
using platform::AudioDevice;
using platform::SampleFormat;
using platform::sim::SimAudioInput;
using platform::sim::SimDevice;

// One uid yields every name the tests use: mic("a") has the handle "handle-a", which set_default
// takes, and is chosen by the saved id "CoreAudio:a".
SimDevice mic(std::string uid, double rate = 48000, std::uint32_t channels = 1) {
  SimDevice d;
  d.info = AudioDevice{"handle-" + uid, uid, "Microphone " + uid, true};
  d.format = {rate, channels, SampleFormat::float32};
  return d;
}

// 20 ms blocks of a 0.5 tone from `from` until `until`.
void speak(SimDevice& d, std::chrono::milliseconds from, std::chrono::milliseconds until,
           float level = 0.5f) {
  d.periodic_from = from;
  d.periodic_until = until;
  d.period = 20ms;
  // 20 ms is a fiftieth of a second: at 48000 Hz and one channel the block has 960 samples. The
  // format is read here, so it must be set before this call.
  d.periodic_block.assign(static_cast<std::size_t>(d.format.sample_rate / 50) * d.format.channels,
                          level);
}

// Holds one recorder on one simulated input, with its level readings and its first failure
// collected for the tests. Tests that run a table of cases build their own clock, input and
// recorder for each case and use only the directory from here.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("corvane-rec-" + uuid::new_v7());
    recorder_ = std::make_unique<AudioRecorder>(
        input_, dir_,
        [this](const LevelReading& r) {
          MutexLock l(mu_);
          levels_.push_back(r);
        },
        clock_);
    // Handlers run on their own threads: they hold the promise themselves, so a late call never
    // touches a finished test.
    set_failure_handler(*recorder_, [failure = failure_](std::uint64_t id, ErrorCode code) {
      // A promise takes one value, so a test using this handler can have one failure at most; a
      // second call would throw.
      failure->set_value({id, code});
    });
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so without this the recorder would outlive levels_
    // and mu_, which its level callback uses. It also goes before the folder it records into.
    recorder_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Call it once per test: the promise gives out its future a single time.
  std::pair<std::uint64_t, ErrorCode> wait_failure() {
    auto f = failure_->get_future();
    EXPECT_EQ(f.wait_for(testing::kPatience), std::future_status::ready);
    return f.get();
  }

  // Declared before input_, which is constructed from it.
  VirtualClock clock_;
  SimAudioInput input_{clock_};
  std::filesystem::path dir_;
  std::unique_ptr<AudioRecorder> recorder_;
  Mutex mu_;
  std::vector<LevelReading> levels_ GUARDED_BY(mu_);
  std::shared_ptr<std::promise<std::pair<std::uint64_t, ErrorCode>>> failure_ =
      std::make_shared<std::promise<std::pair<std::uint64_t, ErrorCode>>>();
};

// A start waits for the first block and succeeds up to and including 3000 ms; at 3001 ms, or when
// the device never delivers, it fails. Each case has its own clock, so that every deadline counts
// from zero.
TEST_F(RecorderTest, FirstDataDeadline) {
  struct Case {
    std::optional<std::chrono::milliseconds> first_data;
    bool starts;
  } cases[] = {{0ms, true}, {2999ms, true}, {3000ms, true}, {3001ms, false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    VirtualClock clock;
    SimAudioInput input(clock);
    auto d = mic("a");
    if (c.first_data) d.blocks.push_back({*c.first_data, std::vector<float>(960, 0.1f)});
    input.add_device(d);
    input.set_default("handle-a");
    AudioRecorder recorder(input, dir_, nullptr, clock);
    auto r = start_capture_thread(recorder, std::nullopt);
    EXPECT_EQ(r.has_value(), c.starts) << (c.first_data ? c.first_data->count() : -1);
    if (!c.starts) {
      EXPECT_EQ(r.error(), ErrorCode::no_microphone);
    }
    // Also after a failed start: stopping is then a success, and the failed attempt must not have
    // kept the microphone claimed.
    EXPECT_TRUE(stop_recorder(recorder));
    EXPECT_FALSE(recorder.microphone_in_use()->load());
  }
}

TEST_F(RecorderTest, DeviceChoiceAndFormatErrors) {
  // Outputs only: the system's default is the speakers' loopback, which delivers whatever plays.
  // It is no microphone, with or without a saved id.
  auto speakers_only = [](SimAudioInput& in) {
    auto spk = mic("spk");
    spk.info.has_input = false;
    speak(spk, 0ms, 200ms);
    in.add_device(spk);
    in.set_default("handle-spk");
  };
  // A case without an error must start and stream `opened_handle`; one with an error must fail
  // with that code. A saved id that no input device matches falls back to the default, but an
  // unreadable list does not, even though a default is set. Trouble with the chosen device's
  // format or stream is microphone_denied, while finding no device to record is no_microphone.
  struct Case {
    const char* name;
    std::function<void(SimAudioInput&)> setup;
    std::optional<std::string> id;
    std::optional<ErrorCode> error;
    std::string opened_handle;  // which device was streamed
  } cases[] = {
      {"saved id present",
       [](SimAudioInput& in) {
         auto a = mic("a"), b = mic("b");
         speak(a, 0ms, 200ms);
         speak(b, 0ms, 200ms);
         in.add_device(a);
         in.add_device(b);
         in.set_default("handle-a");
       },
       "CoreAudio:b", std::nullopt, "b"},
      {"saved id gone falls back to default",
       [](SimAudioInput& in) {
         auto a = mic("a");
         speak(a, 0ms, 200ms);
         in.add_device(a);
         in.set_default("handle-a");
       },
       "CoreAudio:zzz", std::nullopt, "a"},
      {"output-only device with the id is skipped",
       [](SimAudioInput& in) {
         auto a = mic("a"), spk = mic("spk");
         spk.info.has_input = false;
         speak(a, 0ms, 200ms);
         speak(spk, 0ms, 200ms);
         in.add_device(spk);
         in.add_device(a);
         in.set_default("handle-a");
       },
       "CoreAudio:spk", std::nullopt, "a"},
      {"default that only plays sound", speakers_only, std::nullopt, ErrorCode::no_microphone, ""},
      {"saved id gone and the default only plays sound", speakers_only, "CoreAudio:zzz",
       ErrorCode::no_microphone, ""},
      {"unreadable list with an id",
       [](SimAudioInput& in) {
         in.add_device(mic("a"));
         in.set_default("handle-a");
         in.set_list_fails(true);
       },
       "CoreAudio:a", ErrorCode::no_microphone, ""},
      {"no default device", [](SimAudioInput& in) { in.add_device(mic("a")); }, std::nullopt,
       ErrorCode::no_microphone, ""},
      {"16-bit device",
       [](SimAudioInput& in) {
         auto a = mic("a");
         a.format.format = SampleFormat::int16;
         in.add_device(a);
         in.set_default("handle-a");
       },
       std::nullopt, ErrorCode::microphone_denied, ""},
      {"unreadable format",
       [](SimAudioInput& in) {
         auto a = mic("a");
         a.format_readable = false;
         in.add_device(a);
         in.set_default("handle-a");
       },
       std::nullopt, ErrorCode::microphone_denied, ""},
      {"stream cannot be built",
       [](SimAudioInput& in) {
         auto a = mic("a");
         a.open_fails = true;
         in.add_device(a);
         in.set_default("handle-a");
       },
       std::nullopt, ErrorCode::microphone_denied, ""},
      {"stream cannot start",
       [](SimAudioInput& in) {
         auto a = mic("a");
         a.start_fails = true;
         in.add_device(a);
         in.set_default("handle-a");
       },
       std::nullopt, ErrorCode::microphone_denied, ""},
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    SimAudioInput input(clock);
    c.setup(input);
    // Freezes the capture at 100 ms, while the devices that speak still have blocks until 200 ms,
    // so no case turns into a device loss.
    clock.set_horizon(100ms);
    std::vector<LevelReading> seen;
    AudioRecorder recorder(input, dir_, nullptr, clock);
    auto r = start_capture_thread(recorder, c.id);
    EXPECT_EQ(r.has_value(), !c.error) << c.name;
    if (c.error && !r) {
      EXPECT_EQ(r.error(), *c.error) << c.name;
    }
    // The error code alone would not show that a loopback had been opened and closed again; the
    // count of opened streams does.
    if (c.error == ErrorCode::no_microphone) {
      EXPECT_EQ(input.streams_opened(), 0) << c.name << ": no device was to be recorded";
    }
    if (!c.error) {
      EXPECT_EQ(input.last_opened(), "handle-" + c.opened_handle) << c.name;
      // The levels of the chosen device's stream are running; stop and check what was kept.
      auto captured = stop_and_resample(recorder, false);
      ASSERT_TRUE(captured) << c.name;
      // 160 samples are 10 ms at the 16 kHz of the result, well below the 100 ms the horizon
      // allows.
      EXPECT_GT(captured->samples.size(), 160u) << c.name;
      std::filesystem::remove(captured->path);
    }
    clock.set_horizon(Clock::Duration::max());
    EXPECT_TRUE(stop_recorder(recorder)) << c.name;
  }
}

// The recordings are as private as the rest of the data directory: their folder (and a missing
// parent) is made 0700, a wider one left by an earlier version is narrowed, and each WAV is 0600.
TEST_F(RecorderTest, TemporaryRecordingsArePrivate) {
  auto mode_of = [](const std::filesystem::path& path) {
    // The mask keeps the nine permission bits and leaves out set-id and sticky bits.
    return static_cast<unsigned>(std::filesystem::status(path).permissions() &
                                 std::filesystem::perms::all);
  };
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "the folder existed with mode 0755" : "no folder yet");
    const auto parent = dir_ / (existed ? "old" : "new");
    const auto folder = parent / "temporary-audio";
    if (existed) {
      std::filesystem::create_directories(folder);
      std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755));
    }
    VirtualClock clock;
    SimAudioInput input(clock);
    auto a = mic("a");
    speak(a, 0ms, 200ms);
    input.add_device(a);
    input.set_default("handle-a");
    clock.set_horizon(100ms);
    AudioRecorder recorder(input, folder, nullptr, clock);
    ASSERT_TRUE(start_capture_thread(recorder, std::nullopt));
    auto captured = stop_and_resample(recorder, false);
    ASSERT_TRUE(captured);
    EXPECT_EQ(mode_of(folder), 0700u);
    // The parent's mode is checked only where the recorder had to create it; in the other run the
    // test made it.
    if (!existed) {
      EXPECT_EQ(mode_of(parent), 0700u);
    }
    EXPECT_EQ(mode_of(captured->path), 0600u);
    clock.set_horizon(Clock::Duration::max());
    EXPECT_TRUE(stop_recorder(recorder));
  }
}

TEST_F(RecorderTest, BusyRulesAndMicrophoneClaim) {
  auto a = mic("a");
  speak(a, 0ms, 60000ms);
  input_.add_device(a);
  input_.set_default("handle-a");
  // The device speaks for 60 s, and the horizon holds the capture at 500 ms. Unheld, simulated
  // time would race through all of it and end in a loss by silence.
  clock_.set_horizon(500ms);

  // The meeting recorder holds the shared microphone.
  auto shared_flag = std::make_shared<std::atomic<bool>>(true);
  // From here the recorder makes its claim on this flag: a value set by someone else refuses the
  // start, and its own start and stop set and clear it.
  recorder_->share_microphone_flag(shared_flag);
  EXPECT_EQ(start_capture_thread(*recorder_, std::nullopt).error(), ErrorCode::busy);
  shared_flag->store(false);

  auto first = start_capture_thread(*recorder_, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_TRUE(shared_flag->load());
  EXPECT_TRUE(is_current_session(*recorder_, *first));
  EXPECT_EQ(start_capture_thread(*recorder_, std::nullopt).error(), ErrorCode::busy);

  ASSERT_TRUE(stop_recorder(*recorder_));
  // Released before the stop reported done: a start right away is not busy.
  EXPECT_FALSE(shared_flag->load());
  auto second = start_capture_thread(*recorder_, std::nullopt);
  ASSERT_TRUE(second);
  // A new id for each session lets a late message about the first be recognised as stale, which
  // is_current_session then confirms.
  EXPECT_NE(*first, *second);
  EXPECT_FALSE(is_current_session(*recorder_, *first));
  clock_.set_horizon(Clock::Duration::max());
  ASSERT_TRUE(stop_recorder(*recorder_));
  EXPECT_TRUE(stop_recorder(*recorder_));  // nothing runs: success
}

TEST_F(RecorderTest, DeviceLossReachesHandlerAndSamplesCanBeSalvaged) {
  auto a = mic("a");
  speak(a, 0ms, 1000ms);
  a.removed_at = 1000ms;
  input_.add_device(a);
  input_.set_default("handle-a");

  // What the handler finds when it is told: the microphone already free, so that a note-taker
  // started in answer is not refused as busy.
  auto in_use_at_notice = std::make_shared<std::atomic<int>>(-1);
  // Takes the place of the fixture's handler but fulfils the same promise, so wait_failure still
  // works.
  set_failure_handler(*recorder_,
                      [failure = failure_, in_use_at_notice, flag = recorder_->microphone_in_use()](
                          std::uint64_t id, ErrorCode code) {
                        in_use_at_notice->store(flag->load() ? 1 : 0);
                        failure->set_value({id, code});
                      });

  auto id = start_capture_thread(*recorder_, std::nullopt);
  ASSERT_TRUE(id);
  auto [failed_id, code] = wait_failure();
  EXPECT_EQ(failed_id, *id);
  EXPECT_EQ(code, ErrorCode::no_microphone);
  EXPECT_EQ(in_use_at_notice->load(), 0) << "the loss was told before the microphone was freed";
  // The session stays until its owner stops it.
  EXPECT_TRUE(is_current_session(*recorder_, *id));

  // With false, a lost device makes the stop answer with the loss and leave the session and its
  // samples in place. The call with true then accepts what was recorded before the loss, so the
  // refusal must not discard anything.
  EXPECT_EQ(stop_and_resample(*recorder_, false).error(), ErrorCode::no_microphone);
  EXPECT_TRUE(is_current_session(*recorder_, *id));
  auto salvaged = stop_and_resample(*recorder_, true);
  ASSERT_TRUE(salvaged);
  // Blocks from 0 to 980 ms are 50 times 960 frames, which is 48000 at 48 kHz and so 16000 at 16
  // kHz.
  EXPECT_EQ(salvaged->samples.size(), 16000u);
  EXPECT_EQ(salvaged->duration_ms, 1000u);
  EXPECT_TRUE(std::filesystem::exists(salvaged->path));
  EXPECT_EQ(salvaged->path.parent_path(), dir_);
}

TEST_F(RecorderTest, SilenceAfterStartIsLossAfterThreeSeconds) {
  auto a = mic("a");
  speak(a, 0ms, 500ms);
  input_.add_device(a);
  input_.set_default("handle-a");
  auto id = start_capture_thread(*recorder_, std::nullopt);
  ASSERT_TRUE(id);
  wait_failure();
  // The last block came at 480 ms; loss is seen on the first watch step past 3480 ms.
  EXPECT_GT(clock_.now(), 3480ms);
  // Leaves 40 ms beyond the limit for the watch step that notices the silence.
  EXPECT_LE(clock_.now(), 3520ms);
  EXPECT_TRUE(stop_recorder(*recorder_));
}

TEST_F(RecorderTest, SlowStopStillRemovesTheSession) {
  auto a = mic("a");
  speak(a, 0ms, 60000ms);
  a.stop_takes = 2500ms;
  input_.add_device(a);
  input_.set_default("handle-a");
  clock_.set_horizon(200ms);
  auto id = start_capture_thread(*recorder_, std::nullopt);
  ASSERT_TRUE(id);
  // Makes sure the capture is running and frozen at 200 ms before the stop, so that the slow
  // device is what the stop meets.
  ASSERT_TRUE(clock_.wait_until_held(testing::kPatience));
  // The error says only that the stop did not finish in time. The session is gone nevertheless, so
  // its owner need not stop it again, while the microphone stays claimed until the device is
  // really done.
  EXPECT_EQ(stop_recorder(*recorder_).error(), ErrorCode::no_microphone);
  EXPECT_FALSE(is_current_session(*recorder_, *id));
  // The thread finishes its slow stop on its own; it releases the microphone when done with the
  // device, and the simulation must outlive that.
  EXPECT_TRUE(eventually([&] { return !recorder_->microphone_in_use()->load(); }))
      << "the slow stop never released the microphone";
}

TEST_F(RecorderTest, LevelsAreRateLimitedAndClamped) {
  auto a = mic("a", 1000);
  // Blocks every 10 ms: at most one level per 34 ms.
  for (int t = 0; t < 300; t += 10)
    a.blocks.push_back({std::chrono::milliseconds(t), {0.5f, -0.5f}});
  // A level at 0 ms can be followed by one at 40 ms at the earliest, since 30 is less than 34.
  // Going on in steps of 40 reaches 280, then 320 and 360, so the rate limit leaves room for both
  // special blocks.
  a.blocks.push_back({320ms, {std::numeric_limits<float>::quiet_NaN(), 0.25f}});
  a.blocks.push_back({360ms, {1.7f, 1.7f}});
  input_.add_device(a);
  input_.set_default("handle-a");
  clock_.set_horizon(400ms);
  ASSERT_TRUE(start_capture_thread(*recorder_, std::nullopt));
  ASSERT_TRUE(clock_.wait_until_held(testing::kPatience));
  std::vector<LevelReading> seen;
  {
    // The capture thread writes these readings, so they are copied under the lock and examined
    // afterwards.
    MutexLock l(mu_);
    seen = levels_;
  }
  ASSERT_GE(seen.size(), 4u);
  for (std::size_t i = 1; i < seen.size(); ++i)
    EXPECT_GE(seen[i].elapsed_ms - seen[i - 1].elapsed_ms, 34u);
  // Samples of 0.5 and -0.5 have a mean square of 0.25 and so an rms of 0.5; the peak is taken by
  // magnitude.
  EXPECT_FLOAT_EQ(seen.front().rms, 0.5f);
  EXPECT_FLOAT_EQ(seen.front().peak, 0.5f);
  auto nan_block =
      std::find_if(seen.begin(), seen.end(), [](auto& r) { return r.elapsed_ms == 320; });
  ASSERT_NE(nan_block, seen.end());
  // A NaN sample spoils the sum of squares, and the rms is then reported as full level. The peak
  // passes over the NaN and keeps the 0.25 of the other sample.
  EXPECT_EQ(nan_block->rms, 1.0f);
  EXPECT_EQ(nan_block->peak, 0.25f);
  auto loud = std::find_if(seen.begin(), seen.end(), [](auto& r) { return r.elapsed_ms == 360; });
  ASSERT_NE(loud, seen.end());
  // Both values of the 1.7 block are cut to 1, the top of the range the pages receive.
  EXPECT_EQ(loud->rms, 1.0f);
  EXPECT_EQ(loud->peak, 1.0f);
  clock_.set_horizon(Clock::Duration::max());
  EXPECT_TRUE(stop_recorder(*recorder_));
}

TEST_F(RecorderTest, RecordingStopsGrowingAtTheWorkerLimit) {
  // A 100 Hz device keeps the 900 s limit cheap: 90,000 frames.
  auto a = mic("a", 100);
  a.periodic_from = 0ms;
  // The device goes on for 5 s after the limit, so the recording cannot end merely because the
  // blocks do.
  a.periodic_until = 905000ms;
  a.period = 1000ms;
  a.periodic_block.assign(100, 0.5f);
  input_.add_device(a);
  input_.set_default("handle-a");
  auto limit = std::make_shared<std::promise<std::uint64_t>>();
  // The limit has its own handler, apart from the failure handler: reaching it is no loss, and the
  // plain stop below still returns the samples.
  set_length_limit_handler(*recorder_, [limit](std::uint64_t id) { limit->set_value(id); });
  // Lets 2 s of blocks arrive after the limit; waiting for this horizon before the stop proves
  // that they were not added.
  clock_.set_horizon(902000ms);
  auto id = start_capture_thread(*recorder_, std::nullopt);
  ASSERT_TRUE(id);
  // Some 45,000 simulated steps, each a hand-over between threads: on a loaded machine that takes
  // minutes, so the deadlines only catch a hang.
  auto f = limit->get_future();
  ASSERT_EQ(f.wait_for(300s), std::future_status::ready) << "the length limit was never told";
  EXPECT_EQ(f.get(), *id);
  ASSERT_TRUE(clock_.wait_until_held(300s)) << "the capture never reached the clock's horizon";
  auto captured = stop_and_resample(*recorder_, false);
  ASSERT_TRUE(captured);
  // 90,000 frames at 100 Hz become 160 times as many at 16 kHz, which is 14,400,000.
  EXPECT_EQ(captured->samples.size(), 900u * 16000u);
  std::filesystem::remove(captured->path);
}

TEST_F(RecorderTest, BlockArrivingWhileBufferIsHeldIsDropped) {
  // Tests the buffer by itself, without a recorder or a clock.
  detail::SampleBuffer buffer;
  buffer.prepare(4, 100, 4);
  float block[3] = {1, 2, 3};
  EXPECT_TRUE(buffer.try_append(block, 3));
  {
    auto held = buffer.hold();
    // Offered from a second thread, as a capture would while a reader holds the buffer. The join
    // comes before the hold ends, so the attempt is certain to fall within it.
    std::thread([&] { EXPECT_FALSE(buffer.try_append(block, 3)); }).join();
  }
  EXPECT_TRUE(buffer.try_append(block, 3));
  // Two blocks out of three offered: the dropped one leaves neither a gap nor part of its samples,
  // and later appends go on as before.
  EXPECT_EQ(buffer.copy_out(), (std::vector<float>{1, 2, 3, 1, 2, 3}));
}

TEST(DeviceList, KeepsInputsInSystemOrder) {
  VirtualClock clock;
  SimAudioInput input(clock);
  input.add_device(mic("builtin"));
  auto speakers = mic("speakers");
  speakers.info.has_input = false;
  input.add_device(speakers);
  auto nameless = mic("nameless");
  // A device without a name is left out of the list, just like the output-only one, so two of the
  // four added remain.
  nameless.info.name.reset();
  input.add_device(nameless);
  input.add_device(mic("usb"));
  input.set_default("handle-usb");
  auto list = list_audio_input_devices(input);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "CoreAudio:builtin");
  EXPECT_FALSE((*list)[0].is_default);
  EXPECT_EQ((*list)[1].id, "CoreAudio:usb");
  EXPECT_TRUE((*list)[1].is_default);

  input.set_list_fails(true);
  // Here an unreadable list is microphone_denied, whereas starting a capture with a saved id
  // answers no_microphone for it. A list that can be read but holds no input is no_microphone.
  EXPECT_EQ(list_audio_input_devices(input).error(), ErrorCode::microphone_denied);
  SimAudioInput empty(clock);
  EXPECT_EQ(list_audio_input_devices(empty).error(), ErrorCode::no_microphone);
}

TEST_F(RecorderTest, MicrophoneCheckKeepsNoSamplesAndBelongsToItsWindow) {
  auto a = mic("a");
  speak(a, 0ms, 60000ms);
  input_.add_device(a);
  input_.set_default("handle-a");
  clock_.set_horizon(300ms);
  MicrophoneCheck check(*recorder_, 60s);
  ASSERT_TRUE(check.start("hub", std::nullopt));
  ASSERT_TRUE(clock_.wait_until_held(testing::kPatience));
  // The check claims the microphone through the same recorder, so a dictation is refused while it
  // runs.
  EXPECT_EQ(start_capture_thread(*recorder_, std::nullopt).error(), ErrorCode::busy);
  // Only the window that started the check ends it by going away; another window's end leaves the
  // microphone claimed.
  check.window_gone("notetaker");
  EXPECT_TRUE(recorder_->microphone_in_use()->load());
  clock_.set_horizon(Clock::Duration::max());
  check.window_gone("hub");
  EXPECT_FALSE(recorder_->microphone_in_use()->load());
  // The check has already ended with its window, and stopping it again is still a success.
  EXPECT_TRUE(check.stop());
}

TEST_F(RecorderTest, MicrophoneCheckStopLeavesADictationAlone) {
  auto a = mic("a");
  speak(a, 0ms, 60000ms);
  input_.add_device(a);
  input_.set_default("handle-a");
  clock_.set_horizon(300ms);
  MicrophoneCheck check(*recorder_, 60s);
  auto dictation = start_capture_thread(*recorder_, std::nullopt);
  ASSERT_TRUE(dictation);
  EXPECT_EQ(check.start("hub", std::nullopt).error(), ErrorCode::busy);
  // The check was refused and owns no session, so its stop succeeds without touching the
  // recorder's current one.
  EXPECT_TRUE(check.stop());
  EXPECT_TRUE(is_current_session(*recorder_, *dictation));
  clock_.set_horizon(Clock::Duration::max());
  EXPECT_TRUE(stop_recorder(*recorder_));
}

TEST_F(RecorderTest, MicrophoneCheckEndsAfterItsLimit) {
  auto a = mic("a");
  // Speaking for 60 s rules out a loss by silence, and the test never calls stop, so the
  // microphone can only be freed by the check's limit.
  speak(a, 0ms, 60000ms);
  input_.add_device(a);
  input_.set_default("handle-a");
  clock_.set_horizon(300ms);
  MicrophoneCheck check(*recorder_, 50ms);
  ASSERT_TRUE(check.start("hub", std::nullopt));
  // The limit runs on the recorder's clock: once the recording may go on well past it, the check
  // ends it; without the limit the recording would wait at the horizon.
  clock_.set_horizon(clock_.now() + 1000ms);
  EXPECT_TRUE(eventually([&] { return !recorder_->microphone_in_use()->load(); }))
      << "the check outlived its limit";
}

}  // namespace
}  // namespace corvane::audio
