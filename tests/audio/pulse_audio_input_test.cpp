// Runs against the private sound server of its CTest fixture (tests/audio/pulse_daemon.sh):
// PulseAudio's daemon or PipeWire's pulse server, which serve a null sink "testsink" and a sine
// source "sine440" (the default source).
#include "platform/linux/pulse_audio_input.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <future>

#include "../support/eventually.hpp"
#include "../support/run_command.hpp"
#include "../support/temp_dir.hpp"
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
  // A source of its own module (PipeWire's pulse server has no sine module), fed by the null
  // sink's monitor, which runs whether anything plays or not.
  std::string module =
      run("pactl load-module module-remap-source master=testsink.monitor source_name=goneaway "
          "channels=1 master_channel_map=mono channel_map=mono");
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

// A machine with outputs only: a server of the fixture's kind, started for the test, with a null
// sink and nothing else, so that its default source is the sink's monitor. PULSE_SERVER names it
// while the object lives.
class OutputsOnlyServer {
 public:
  OutputsOnlyServer() {
    const char* kind = std::getenv("CORVANE_SOUND_SERVER");
    started_ = kind &&
               std::system((script() + " start " + dir() + " " + kind + " sink-only").c_str()) == 0;
    if (const char* previous = std::getenv("PULSE_SERVER")) previous_ = previous;
    ::setenv("PULSE_SERVER", ("unix:" + dir() + "/runtime/pulse/native").c_str(), 1);
  }
  ~OutputsOnlyServer() {
    ::setenv("PULSE_SERVER", previous_.c_str(), 1);
    (void)std::system((script() + " stop " + dir()).c_str());
  }
  OutputsOnlyServer(const OutputsOnlyServer&) = delete;
  OutputsOnlyServer& operator=(const OutputsOnlyServer&) = delete;
  bool started() const { return started_; }

 private:
  static std::string script() { return CORVANE_SOURCE_DIR "/tests/audio/pulse_daemon.sh"; }
  std::string dir() const { return (tmp_ / "server").string(); }

  testing::TempDir tmp_;
  bool started_ = false;
  std::string previous_;
};

// Without a microphone the server's default source is the speakers' monitor. Dictation and the
// microphone check must not record it (whatever plays would be transcribed and typed), with or
// without a saved device; the device list already says there is no microphone.
TEST(PulseOutputsOnly, NoMicrophoneIsEverRecorded) {
  OutputsOnlyServer server;
  ASSERT_TRUE(server.started()) << "the outputs-only server did not start";
  ASSERT_EQ(run("pactl get-default-source"), "testsink.monitor");
  auto input = platform::linux_audio::make_pulse_audio_input();
  ASSERT_TRUE(input->devices()) << "the server's sources could not be listed";
  EXPECT_FALSE(input->default_input_device()) << "the monitor was taken for the default input";
  EXPECT_EQ(list_audio_input_devices(*input).error(), ErrorCode::no_microphone);

  testing::TempDir tmp;
  AudioRecorder recorder(*input, tmp.path(), nullptr, steady_clock());
  const std::optional<std::string> ids[] = {std::nullopt, "CoreAudio:gone-headset",
                                            "CoreAudio:testsink.monitor"};
  for (const auto& id : ids) {
    auto started = start_capture_thread(recorder, id);
    ASSERT_FALSE(started) << id.value_or("(default)") << ": a recording started";
    EXPECT_EQ(started.error(), ErrorCode::no_microphone) << id.value_or("(default)");
  }
  MicrophoneCheck check(recorder, 60s);
  auto checked = check.start("hub", std::nullopt);
  ASSERT_FALSE(checked) << "the microphone check started";
  EXPECT_EQ(checked.error(), ErrorCode::no_microphone);
  EXPECT_EQ(run("pactl list short source-outputs"), "") << "something recorded the monitor";
}

}  // namespace
}  // namespace corvane::audio
