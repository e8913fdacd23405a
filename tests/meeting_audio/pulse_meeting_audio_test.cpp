// Runs against the private sound server of its CTest fixture (tests/audio/pulse_daemon.sh),
// PulseAudio's daemon or PipeWire's pulse server: a null sink "testsink" (the default sink) and a
// sine source "sine440" (the default source).
#include "platform/linux/pulse_meeting_audio.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "../support/run_command.hpp"
#include "base/mutex.hpp"
#include "base/uuid.hpp"
#include "meeting_audio/session.hpp"

namespace corvane::meeting_audio {
namespace {

using namespace std::chrono_literals;
using corvane::testing::eventually;
using corvane::testing::kPatience;
using testing::run_command;

struct Capture {
  Mutex mu;
  std::condition_variable cv;
  // Per source: the samples of every chunk in order.
  std::vector<float> samples[2] GUARDED_BY(mu);
  std::vector<std::int32_t> failures GUARDED_BY(mu);

  static std::int32_t on_samples(void* ctx, std::uint32_t source, const float* s, std::uint32_t n,
                                 std::uint64_t, std::uint64_t) {
    auto* self = static_cast<Capture*>(ctx);
    MutexLock lock(self->mu);
    self->samples[source].insert(self->samples[source].end(), s, s + n);
    return 0;
  }
  static void on_failure(void* ctx, std::int32_t code) {
    auto* self = static_cast<Capture*>(ctx);
    {
      MutexLock lock(self->mu);
      self->failures.push_back(code);
    }
    self->cv.notify_all();
  }
  bool wait_failure() {
    MutexLock lock(mu);
    return lock.wait_for(cv, kPatience, [this]() REQUIRES(mu) { return !failures.empty(); });
  }
  double rms(int source) {
    MutexLock lock(mu);
    const auto& s = samples[source];
    double sum = 0;
    for (float v : s) sum += static_cast<double>(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
  }
  std::size_t count(int source) {
    MutexLock lock(mu);
    return samples[source].size();
  }
};

// A 16-bit stereo WAV file of a 440 Hz tone at half scale.
void write_tone_wav(const std::filesystem::path& path, double seconds) {
  const std::uint32_t rate = 48000;
  const std::uint16_t channels = 2;
  auto frames = static_cast<std::uint32_t>(rate * seconds);
  std::uint32_t data_bytes = frames * channels * 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(channels * 2);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    auto v = static_cast<std::int16_t>(16384 * std::sin(2 * std::numbers::pi * 440 * i / rate));
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v));
  }
}

// The server's recording streams of the meeting capture (a server may record for its own
// modules too: PipeWire's remapped sources do).
std::vector<nlohmann::json> meeting_streams() {
  std::vector<nlohmann::json> out;
  auto outputs =
      nlohmann::json::parse(run_command("pactl -f json list source-outputs"), nullptr, false);
  if (!outputs.is_array()) return out;
  for (const auto& output : outputs) {
    if (output["properties"].value("media.name", "").starts_with("Corvane meeting"))
      out.push_back(output);
  }
  return out;
}

std::size_t recording_streams() { return meeting_streams().size(); }

// The name of the source the system-audio recording is on; empty when there is none.
std::string system_audio_source() {
  auto sources =
      nlohmann::json::parse(run_command("pactl -f json list short sources"), nullptr, false);
  if (!sources.is_array()) return "";
  for (const auto& output : meeting_streams()) {
    if (output["properties"].value("media.name", "") != "Corvane meeting system audio") continue;
    for (const auto& source : sources) {
      if (source["index"] == output["source"]) return source.value("name", "");
    }
  }
  return "";
}

// Makes `name` the default input and waits until the server reports it: PipeWire's pulse server
// applies the change after pactl has returned.
[[nodiscard]] bool set_default_source(const std::string& name) {
  run_command("pactl set-default-source " + name);
  return eventually([&] { return run_command("pactl get-default-source") == name; });
}

class PulseMeetingAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "needs the pulse_daemon fixture";
    session = NotetakerAudioSession::create(platform::linux_audio::make_pulse_meeting_audio(),
                                            &capture, &Capture::on_samples, &Capture::on_failure);
    ASSERT_TRUE(session);
    dir = std::filesystem::temp_directory_path() / ("corvane-meeting-" + uuid::new_v7());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (session) session->stop();
    for (const auto& module : modules) run_command("pactl unload-module " + module);
    EXPECT_TRUE(set_default_source("sine440")) << "the default input did not come back";
    run_command("pactl set-default-sink testsink");
    std::filesystem::remove_all(dir);
  }

  Capture capture;
  std::shared_ptr<NotetakerAudioSession> session;
  std::filesystem::path dir;
  // Modules a test loaded, unloaded on every way out.
  std::vector<std::string> modules;
};

TEST_F(PulseMeetingAudioTest, WhatIsPlayedComesBackAsSystemAudioChunks) {
  auto wav = dir / "tone.wav";
  write_tone_wav(wav, 1.5);
  ASSERT_EQ(session->start(std::nullopt), 0);
  // Playback starts only once both recorders are attached, so none of it is missed.
  ASSERT_TRUE(eventually([] { return recording_streams() == 2; }))
      << run_command("pactl list short source-outputs");
  std::string outputs = run_command("pactl list source-outputs");
  EXPECT_NE(outputs.find("\"Corvane meeting capture\""), std::string::npos) << outputs;
  EXPECT_NE(outputs.find("\"Corvane meeting system audio\""), std::string::npos) << outputs;
  run_command("paplay --device=testsink " + wav.string());
  EXPECT_EQ(session->stop(), 0);
  {
    MutexLock lock(capture.mu);
    EXPECT_TRUE(capture.failures.empty());
  }
  // About 1.5 s of the tone at 16 kHz, at its level (0.5 peak, so an RMS near 0.35) while it
  // played.
  EXPECT_GT(capture.count(1), 16000u);
  EXPECT_GT(capture.rms(1), 0.1);
  // The default source (the sine) was the microphone.
  EXPECT_GT(capture.count(0), 0u);
  EXPECT_GT(capture.rms(0), 0.05);
  // The server drops the recorders once it has handled their disconnection.
  EXPECT_TRUE(eventually([] { return recording_streams() == 0; }))
      << run_command("pactl list short source-outputs");
}

// A headset plugged in (or another output chosen) mid-meeting becomes the default output: the
// remote side now plays there, and the recording must go with it instead of recording the old
// output's silence. The new output's own rate differs; the recording keeps its format.
TEST_F(PulseMeetingAudioTest, SystemAudioFollowsTheDefaultOutput) {
  std::string module = run_command(
      "pactl load-module module-null-sink sink_name=headset rate=44100 channels=2 norewinds=1");
  ASSERT_FALSE(module.empty());
  modules.push_back(module);
  auto wav = dir / "tone.wav";
  write_tone_wav(wav, 1.5);
  ASSERT_EQ(session->start(std::nullopt), 0);
  ASSERT_TRUE(eventually([] { return system_audio_source() == "testsink.monitor"; }))
      << "system audio did not start on the default output: " << system_audio_source();
  run_command("pactl set-default-sink headset");
  ASSERT_TRUE(eventually([] { return system_audio_source() == "headset.monitor"; }))
      << "system audio stayed on " << system_audio_source();
  EXPECT_EQ(recording_streams(), 2u) << run_command("pactl list short source-outputs");
  run_command("paplay --device=headset " + wav.string());
  EXPECT_EQ(session->stop(), 0);
  {
    MutexLock lock(capture.mu);
    EXPECT_TRUE(capture.failures.empty());
  }
  EXPECT_GT(capture.count(1), 16000u);
  EXPECT_GT(capture.rms(1), 0.1) << "the tone on the new output was not recorded";
}

// The recorded output goes away (the headset unplugged): the server plays on the next one, and
// the recording follows it there without ending the meeting.
TEST_F(PulseMeetingAudioTest, SystemAudioFollowsWhenItsOutputGoes) {
  std::string module = run_command(
      "pactl load-module module-null-sink sink_name=headset rate=48000 channels=2 norewinds=1");
  ASSERT_FALSE(module.empty());
  modules.push_back(module);
  run_command("pactl set-default-sink headset");
  auto wav = dir / "tone.wav";
  write_tone_wav(wav, 1.5);
  ASSERT_EQ(session->start(std::nullopt), 0);
  ASSERT_TRUE(eventually([] { return system_audio_source() == "headset.monitor"; }))
      << "system audio did not start on the default output: " << system_audio_source();
  run_command("pactl unload-module " + module);
  modules.clear();
  ASSERT_TRUE(eventually([] { return system_audio_source() == "testsink.monitor"; }))
      << "system audio is on \"" << system_audio_source() << "\"";
  run_command("paplay --device=testsink " + wav.string());
  EXPECT_EQ(session->stop(), 0);
  {
    MutexLock lock(capture.mu);
    EXPECT_TRUE(capture.failures.empty());
  }
  EXPECT_GT(capture.rms(1), 0.1) << "the tone on the remaining output was not recorded";
}

// The default goes to another output and straight back, faster than a move can finish: the
// recording stays on (or comes back to) the first output, and no stray recording is left behind.
TEST_F(PulseMeetingAudioTest, ADefaultThatComesStraightBackLeavesOneRecording) {
  std::string module = run_command(
      "pactl load-module module-null-sink sink_name=headset rate=48000 channels=2 norewinds=1");
  ASSERT_FALSE(module.empty());
  modules.push_back(module);
  auto wav = dir / "tone.wav";
  write_tone_wav(wav, 1.5);
  ASSERT_EQ(session->start(std::nullopt), 0);
  ASSERT_TRUE(eventually([] { return system_audio_source() == "testsink.monitor"; }))
      << "system audio did not start on the default output: " << system_audio_source();
  for (int i = 0; i < 5; ++i)
    run_command("pactl set-default-sink headset && pactl set-default-sink testsink");
  ASSERT_TRUE(eventually([] {
    return recording_streams() == 2 && system_audio_source() == "testsink.monitor";
  })) << run_command("pactl list source-outputs");
  run_command("paplay --device=testsink " + wav.string());
  EXPECT_EQ(session->stop(), 0);
  {
    MutexLock lock(capture.mu);
    EXPECT_TRUE(capture.failures.empty());
  }
  EXPECT_GT(capture.rms(1), 0.1) << "the tone on the default output was not recorded";
  EXPECT_TRUE(eventually([] { return recording_streams() == 0; }))
      << run_command("pactl list source-outputs");
}

TEST_F(PulseMeetingAudioTest, UnloadingTheMicrophoneAbortsTheRun) {
  // A source of its own module, fed by the null sink's monitor (PipeWire's pulse server has no
  // sine module).
  std::string module = run_command(
      "pactl load-module module-remap-source master=testsink.monitor source_name=meetingmic "
      "channels=1 master_channel_map=mono channel_map=mono");
  ASSERT_FALSE(module.empty());
  modules.push_back(module);
  ASSERT_EQ(session->start("CoreAudio:meetingmic"), 0);
  run_command("pactl unload-module " + module);
  modules.clear();
  ASSERT_TRUE(capture.wait_failure()) << "no failure after the source went";
  {
    MutexLock lock(capture.mu);
    EXPECT_EQ(capture.failures, (std::vector<std::int32_t>{6}));
  }
  EXPECT_EQ(session->stop(), 6);
  EXPECT_FALSE(session->is_live());
}

TEST_F(PulseMeetingAudioTest, AMonitorNeverPosesAsTheMicrophone) {
  for (const char* id : {"testsink.monitor", "CoreAudio:testsink.monitor", "sine44", ""}) {
    EXPECT_EQ(session->start(id), 6) << id;
    EXPECT_FALSE(session->is_live()) << id;
  }
  // Nor as the default input.
  ASSERT_TRUE(set_default_source("testsink.monitor"));
  EXPECT_EQ(session->start(std::nullopt), 6);
  ASSERT_TRUE(set_default_source("sine440"));
  // The prefix in another letter case, then the source name.
  ASSERT_EQ(session->start("coreaudio:sine440"), 0);
  EXPECT_EQ(session->stop(), 0);
}

}  // namespace
}  // namespace corvane::meeting_audio
