// Runs against the private sound server of its CTest fixture (tests/audio/pulse_daemon.sh),
// PulseAudio's daemon or PipeWire's pulse server: a null sink "testsink" (the default sink) and a
// sine source "sine440" (the default source).
#include "platform/linux/pulse_meeting_audio.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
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
  // How long the tone was heard in the source: its 10 ms stretches whose RMS is near the tone's.
  std::chrono::milliseconds tone_heard(int source) {
    MutexLock lock(mu);
    const auto& s = samples[source];
    constexpr std::size_t kStretch = 160;  // 10 ms at 16 kHz
    std::chrono::milliseconds heard{0};
    for (std::size_t at = 0; at + kStretch <= s.size(); at += kStretch) {
      double sum = 0;
      for (std::size_t i = at; i < at + kStretch; ++i) sum += static_cast<double>(s[i]) * s[i];
      if (std::sqrt(sum / kStretch) > 0.2) heard += std::chrono::milliseconds(10);
    }
    return heard;
  }
  // The time missing between the first and the last 10 ms of the tone heard in the source.
  std::chrono::milliseconds tone_missing_within(int source) {
    std::vector<bool> loud;
    {
      MutexLock lock(mu);
      const auto& s = samples[source];
      for (std::size_t at = 0; at + 160 <= s.size(); at += 160) {
        double sum = 0;
        for (std::size_t i = at; i < at + 160; ++i) sum += static_cast<double>(s[i]) * s[i];
        loud.push_back(std::sqrt(sum / 160) > 0.2);
      }
    }
    auto first = std::find(loud.begin(), loud.end(), true);
    auto last = std::find(loud.rbegin(), loud.rend(), true);
    if (first == loud.end()) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(10 * std::count(first, last.base(), false));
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

// The sources of every system-audio recording.
std::set<std::string> system_audio_sources() {
  std::set<std::string> out;
  auto sources =
      nlohmann::json::parse(run_command("pactl -f json list short sources"), nullptr, false);
  if (!sources.is_array()) return out;
  for (const auto& output : meeting_streams()) {
    if (output["properties"].value("media.name", "") != "Corvane meeting system audio") continue;
    for (const auto& source : sources) {
      if (source["index"] == output["source"]) out.insert(source.value("name", ""));
    }
  }
  return out;
}

std::string listed(const std::set<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return "[" + out + "]";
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
  ASSERT_TRUE(eventually([] { return system_audio_sources().contains("testsink.monitor"); }))
      << "system audio did not start on the default output: " << listed(system_audio_sources());
  run_command("pactl set-default-sink headset");
  ASSERT_TRUE(eventually([] { return system_audio_sources().contains("headset.monitor"); }))
      << "system audio stayed on " << listed(system_audio_sources());
  // The microphone and one recording per output.
  EXPECT_EQ(recording_streams(), 3u) << run_command("pactl list short source-outputs");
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
  ASSERT_TRUE(eventually([] { return system_audio_sources().contains("headset.monitor"); }))
      << "system audio did not start on the default output: " << listed(system_audio_sources());
  run_command("pactl unload-module " + module);
  modules.clear();
  ASSERT_TRUE(eventually([] { return system_audio_sources().contains("testsink.monitor"); }))
      << "system audio is on " << listed(system_audio_sources());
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
  ASSERT_TRUE(eventually([] { return system_audio_sources().contains("testsink.monitor"); }))
      << "system audio did not start on the default output: " << listed(system_audio_sources());
  for (int i = 0; i < 5; ++i)
    run_command("pactl set-default-sink headset && pactl set-default-sink testsink");
  ASSERT_TRUE(eventually([] {
    return recording_streams() == 3 &&
           system_audio_sources() == std::set<std::string>{"headset.monitor", "testsink.monitor"};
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

// The streams that play on the test's own outputs, with the output each plays on.
std::vector<std::pair<std::string, std::string>> played() {
  std::vector<std::pair<std::string, std::string>> out;
  auto sinks = nlohmann::json::parse(run_command("pactl -f json list short sinks"), nullptr, false);
  auto inputs =
      nlohmann::json::parse(run_command("pactl -f json list sink-inputs"), nullptr, false);
  if (!sinks.is_array() || !inputs.is_array()) return out;
  for (const auto& input : inputs) {
    for (const auto& sink : sinks) {
      const std::string name = sink.value("name", "");
      if (sink["index"] == input["sink"] && (name == "testsink" || name == "headset"))
        out.emplace_back(std::to_string(input.value("index", 0)), name);
    }
  }
  return out;
}

// A call program that plays on its own output (a headset) while the desktop's default output
// stays on the speakers: the other side of the call is recorded all the same.
TEST_F(PulseMeetingAudioTest, WhatPlaysOnAnotherOutputIsRecorded) {
  std::string module = run_command(
      "pactl load-module module-null-sink sink_name=headset rate=44100 channels=2 norewinds=1");
  ASSERT_FALSE(module.empty());
  modules.push_back(module);
  auto wav = dir / "tone.wav";
  write_tone_wav(wav, 1.5);
  ASSERT_EQ(session->start(std::nullopt), 0);
  ASSERT_TRUE(eventually([] { return system_audio_sources().contains("testsink.monitor"); }))
      << "system audio did not start on the default output: " << listed(system_audio_sources());
  run_command("paplay --device=headset " + wav.string());
  EXPECT_EQ(session->stop(), 0);
  {
    MutexLock lock(capture.mu);
    EXPECT_TRUE(capture.failures.empty());
  }
  // Less its first moment, before the headset's recording was in place, and the last 80 ms that
  // the mix had not reached at the stop.
  EXPECT_GE(capture.tone_heard(1), 1200ms)
      << "heard " << capture.tone_heard(1).count() << " ms of the tone on the other output";
  EXPECT_LE(capture.tone_heard(1), 1500ms) << "the tone was mixed in more than once";
  EXPECT_TRUE(eventually([] { return recording_streams() == 0; }))
      << run_command("pactl list short source-outputs");
}

// A stream moved from one output to another mid-meeting (the user switches the call to the
// headset) keeps being recorded: at most 100 ms of it goes missing.
TEST_F(PulseMeetingAudioTest, AStreamMovedToAnotherOutputLosesAtMost100Ms) {
  std::string module = run_command(
      "pactl load-module module-null-sink sink_name=headset rate=48000 channels=2 norewinds=1");
  ASSERT_FALSE(module.empty());
  modules.push_back(module);
  auto wav = dir / "tone.wav";
  write_tone_wav(wav, 3);
  ASSERT_EQ(session->start(std::nullopt), 0);
  ASSERT_TRUE(eventually([] { return system_audio_sources().contains("testsink.monitor"); }))
      << "system audio did not start on the default output: " << listed(system_audio_sources());
  std::thread player([&] { run_command("paplay --device=testsink " + wav.string()); });
  std::string input;
  const bool playing = eventually([&] {
    auto now = played();
    if (now.size() == 1 && now[0].second == "testsink") input = now[0].first;
    return !input.empty();
  });
  // A second into the tone.
  std::this_thread::sleep_for(1s);
  if (playing) run_command("pactl move-sink-input " + input + " headset");
  const bool moved = eventually([&] {
    auto now = played();
    return now.empty() || now[0].second == "headset";
  });
  player.join();
  // The mix follows the outputs some tens of milliseconds behind, more on a busy machine: the
  // stop waits until it has taken the tone (or the deadline has passed), so that it does not cut
  // off what the mix had yet to read.
  (void)eventually([&] { return capture.tone_heard(1) >= 2800ms; });
  EXPECT_EQ(session->stop(), 0);
  ASSERT_TRUE(playing) << "the tone did not play on the default output";
  ASSERT_TRUE(moved) << "the tone was not moved to the other output";
  EXPECT_LE(capture.tone_missing_within(1), 100ms) << "of a 3000 ms tone";
  // All of it but the last 80 ms, which the mix had not reached at the stop.
  EXPECT_GE(capture.tone_heard(1), 2800ms) << "of a 3000 ms tone";
  MutexLock lock(capture.mu);
  EXPECT_TRUE(capture.failures.empty());
}

// With nothing playing the system audio is silence, and that is no failure. (With PipeWire the
// fixture's microphone is itself an output's monitor, remapped, where a tone plays: that output
// is the microphone's, not system audio.)
TEST_F(PulseMeetingAudioTest, NothingPlayingIsSilenceAndNoFailure) {
  std::string module = run_command(
      "pactl load-module module-null-sink sink_name=headset rate=48000 channels=2 norewinds=1");
  ASSERT_FALSE(module.empty());
  modules.push_back(module);
  ASSERT_EQ(session->start(std::nullopt), 0);
  // A second of a meeting in which nothing plays.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(session->stop(), 0);
  EXPECT_GT(capture.count(1), 4000u) << "no system audio came";
  EXPECT_EQ(capture.rms(1), 0.0);
  MutexLock lock(capture.mu);
  EXPECT_TRUE(capture.failures.empty());
}

// The sound that feeds the microphone (an output whose monitor is remapped into the microphone)
// is the microphone's: it never becomes system audio as well.
TEST_F(PulseMeetingAudioTest, TheMicrophonesOwnOutputIsNotSystemAudio) {
  for (const char* load :
       {"pactl load-module module-null-sink sink_name=micsink rate=48000 channels=1 norewinds=1",
        "pactl load-module module-remap-source master=micsink.monitor source_name=meetingmic "
        "channels=1 master_channel_map=mono channel_map=mono"}) {
    std::string module = run_command(load);
    ASSERT_FALSE(module.empty()) << load;
    modules.insert(modules.begin(), module);
  }
  auto wav = dir / "tone.wav";
  write_tone_wav(wav, 1.5);
  ASSERT_EQ(session->start("CoreAudio:meetingmic"), 0);
  ASSERT_TRUE(eventually([] { return system_audio_sources().contains("testsink.monitor"); }))
      << "system audio did not start on the default output";
  std::atomic<bool> done{false};
  std::thread player([&] {
    run_command("paplay --device=micsink " + wav.string());
    done = true;
  });
  bool recorded_as_system = false;
  while (!done) {
    recorded_as_system = recorded_as_system || system_audio_sources().contains("micsink.monitor");
    std::this_thread::sleep_for(20ms);
  }
  player.join();
  EXPECT_EQ(session->stop(), 0);
  EXPECT_FALSE(recorded_as_system) << "the microphone's own output was recorded as system audio";
  EXPECT_GE(capture.tone_heard(0), 1200ms) << "the microphone did not hear its output";
  MutexLock lock(capture.mu);
  EXPECT_TRUE(capture.failures.empty());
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
