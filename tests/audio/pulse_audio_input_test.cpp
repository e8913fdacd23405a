// Runs against the private PulseAudio daemon of the pulse_daemon fixture
// (tests/audio/pulse_daemon.sh), which serves a null sink "testsink" and a sine source "sine440".
#include "platform/linux/pulse_audio_input.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <future>

#include "../support/eventually.hpp"
#include "../support/run_command.hpp"
#include "audio/devices.hpp"
#include "audio/recorder.hpp"
#include "audio/reduction.hpp"
#include "base/uuid.hpp"

namespace corvane::audio {
namespace {

using namespace std::chrono_literals;

std::string run(const std::string& command) { return testing::run_command(command); }

class PulseAudioInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "needs the pulse_daemon fixture";
    input_ = platform::linux_audio::make_pulse_audio_input();
    dir_ = std::filesystem::temp_directory_path() / ("corvane-pulse-" + uuid::new_v7());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::unique_ptr<platform::AudioInput> input_;
  std::filesystem::path dir_;
};

TEST_F(PulseAudioInputTest, ListsSourcesWithoutMonitorsAndTheDefault) {
  auto devices = input_->devices();
  ASSERT_TRUE(devices);
  bool sine = false, monitor_as_input = false;
  for (const auto& d : *devices) {
    if (d.uid == "sine440") sine = d.has_input;
    if (d.uid == "testsink.monitor") monitor_as_input = d.has_input;
  }
  EXPECT_TRUE(sine);
  EXPECT_FALSE(monitor_as_input);
  auto def = input_->default_input_device();
  ASSERT_TRUE(def);
  EXPECT_EQ(def->uid, "sine440");
  auto format = input_->input_format("sine440");
  ASSERT_TRUE(format);
  EXPECT_EQ(format->sample_rate, 48000);
  EXPECT_GE(format->channels, 1u);
  EXPECT_FALSE(input_->input_format("no-such-source"));

  auto list = list_audio_input_devices(*input_);
  ASSERT_TRUE(list);
  bool listed_default = false;
  for (const auto& d : *list) {
    EXPECT_NE(d.id, "CoreAudio:testsink.monitor");
    if (d.id == "CoreAudio:sine440") listed_default = d.is_default;
  }
  EXPECT_TRUE(listed_default);
}

TEST_F(PulseAudioInputTest, CapturesTheSineSource) {
  AudioRecorder recorder(*input_, dir_, nullptr, steady_clock());
  ASSERT_TRUE(start_capture_thread(recorder, "CoreAudio:sine440"));
  std::this_thread::sleep_for(1500ms);
  auto captured = stop_and_resample(recorder, false);
  ASSERT_TRUE(captured) << static_cast<int>(captured.error());
  ASSERT_GT(captured->samples.size(), 1600u);
  float peak = 0;
  for (float v : captured->samples) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.05f);
}

TEST_F(PulseAudioInputTest, UnloadedSourceIsReportedLost) {
  std::string module =
      run("pactl load-module module-sine-source source_name=goneaway frequency=300 rate=48000");
  ASSERT_FALSE(module.empty());
  AudioRecorder recorder(*input_, dir_, nullptr, steady_clock());
  auto lost = std::make_shared<std::promise<ErrorCode>>();
  auto in_use_at_notice = std::make_shared<std::atomic<bool>>(true);
  set_failure_handler(recorder, [lost, in_use_at_notice, flag = recorder.microphone_in_use()](
                                    std::uint64_t, ErrorCode code) {
    in_use_at_notice->store(flag->load());
    lost->set_value(code);
  });
  ASSERT_TRUE(start_capture_thread(recorder, "CoreAudio:goneaway"));
  run("pactl unload-module " + module);
  auto f = lost->get_future();
  ASSERT_EQ(f.wait_for(testing::kPatience), std::future_status::ready);
  EXPECT_EQ(f.get(), ErrorCode::no_microphone);
  EXPECT_FALSE(in_use_at_notice->load()) << "the loss was told before the microphone was freed";
  EXPECT_TRUE(stop_recorder(recorder));
}

}  // namespace
}  // namespace corvane::audio
