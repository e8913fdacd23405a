// dictation-latency: the time from the user's stop to the saved history row for a 10 s
// dictation, with the real worker program on the tiny test model. Each run records 10 s from a
// simulated microphone (48 kHz, the tiny model's tones over its noise floor), then times
// `finish_recording` (capture stop and reduction, transcription through the worker, correction,
// insertion into a field of the simulated desktop, persistence) until it answers saved. The
// stage split comes from the stage timing lines (CORVANE_TIMINGS=1), which this program sends to
// a file of its own. The worker is started once, before the runs. Prints the figures on the last
// line:
//   dictation-latency: total_ms=.. capture_stop_ms=.. transcription_ms=.. correction_ms=..
//   insertion_ms=.. persistence_ms=..
// Usage: dictation_latency_bench WORK_DIR WORKER_PROGRAM (CORVANE_TIMINGS=1 set by the script).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/recorder.hpp"
#include "dictation/pipeline.hpp"
#include "dictation/registry_speech_models.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "fake_insertion_host.hpp"
#include "history/store.hpp"
#include "model_store/model_store.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "settings/store.hpp"
#include "sim_world.hpp"
#include "store/database.hpp"
#include "test_model.hpp"
#include "tiny_model_store.hpp"
#include "transcription/registry.hpp"
#include "ultra_speech/engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using namespace std::chrono_literals;

constexpr int kRuns = 9;
constexpr std::size_t kDictationSamples = 10 * 16000;
const char* const kStages[] = {"capture_stop", "transcription", "correction", "insertion",
                               "persistence"};

class NoListener final : public dictation::DictationListener {
 public:
  void release_shortcut_state() override {}
  void show_standing_error() override {}
  void publish_state(const dictation::DictationSnapshot&) override {}
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// 10 s at 48 kHz: the tiny model's input, repeated, each sample three times, in 20 ms blocks.
platform::sim::SimDevice microphone() {
  const auto input = test_model::tiny_model_input();
  std::vector<float> samples;
  samples.reserve(kDictationSamples * 3);
  for (std::size_t i = 0; i < kDictationSamples; ++i) {
    samples.insert(samples.end(), 3, input[i % input.size()]);
  }
  platform::sim::SimDevice d;
  d.info = platform::AudioDevice{"handle-mic", "mic", "Microphone", true};
  d.format = {48000, 1, platform::SampleFormat::float32};
  for (std::size_t at = 0, block = 0; at < samples.size(); at += 960, ++block) {
    d.blocks.push_back({std::chrono::milliseconds(block * 20),
                        std::vector<float>(samples.begin() + at, samples.begin() + at + 960)});
  }
  return d;
}

// The end lines' elapsed microseconds by stage, in order.
std::map<std::string, std::vector<double>> stage_times(const std::string& log) {
  std::map<std::string, std::vector<double>> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("event=end") == std::string::npos) continue;
    auto stage_at = line.find("stage=");
    auto elapsed_at = line.find("elapsed_us=");
    if (stage_at == std::string::npos || elapsed_at == std::string::npos) continue;
    auto stage = line.substr(stage_at + 6, line.find(' ', stage_at) - stage_at - 6);
    out[stage].push_back(std::stod(line.substr(elapsed_at + 11)) / 1000.0);
  }
  return out;
}

int run(const fs::path& work, const fs::path& worker_program) {
  // The model store with the tiny model installed, and the worker where the engine looks.
  const fs::path data = work / "data";
  auto placed = testing::place_tiny_model(work, data, worker_program);
  if (!placed) return 1;
  const auto& store = placed->store;
  const fs::path& resources = placed->resources;

  std::vector<std::unique_ptr<transcription::SpeechEngine>> engines;
  engines.push_back(
      std::make_unique<ultra_speech::UltraSpeechEngine>(resources, store, steady_clock()));
  auto registry = transcription::new_registry(std::move(engines), transcription::kUltraModelId);
  if (!registry->prepare_selected_engine()) {
    std::fprintf(stderr, "the engine could not be prepared\n");
    return 1;
  }

  auto opened = store::open_application_database(data);
  if (!opened) return 1;
  store::Repository repository = std::move(*opened);
  auto settings = settings::load_app_settings(repository);
  if (!settings) return 1;
  settings->interaction_sounds = false;
  if (!settings::save_app_settings(repository, *settings)) return 1;

  testing::SimWorld desk;
  desk.desktop.add_application(900, "Notes", "org.example.notes");
  desk.desktop.set_frontmost(900);
  auto field = desk.desktop.add_field(900, u"", {0, 0});
  testing::FakeInsertionHost host(desk.clock);

  VirtualClock audio_clock;
  VirtualClock practice_clock;
  platform::sim::SimAudioInput input(audio_clock);
  input.add_device(microphone());
  input.set_default("handle-mic");
  auto recorder =
      std::make_shared<audio::AudioRecorder>(input, data / "temporary-audio", nullptr, audio_clock);
  auto coordinator = std::make_shared<dictation::DictationCoordinator>(
      recorder, std::make_shared<dictation::RegistrySpeechModels>(registry, steady_clock()),
      repository, std::make_shared<editor_insertion::InsertionContext>(host, host.editor_replies()),
      std::make_shared<NoListener>(),
      std::make_shared<dictation::PracticeRegistry>(practice_clock));

  // The timing lines go to a file of their own from here on.
  const fs::path timing_log = work / "timings.log";
  const int saved_stderr = ::dup(2);
  const int log_fd = ::open(timing_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(log_fd, 2);

  std::vector<double> totals;
  std::string failure;
  std::string transcript;
  for (int i = 0; i < kRuns + 1 && failure.empty(); ++i) {
    audio_clock.set_horizon(audio_clock.now() + 10s + 100ms);
    if (!dictation::capture_start(*coordinator, "2026-01-02T03:04:05.678Z", std::nullopt)) {
      failure = "the recording did not start";
      break;
    }
    audio_clock.wait_until_held(30s);
    const auto stop = std::chrono::steady_clock::now();
    auto saved = dictation::finish_recording(*coordinator);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop).count();
    if (!saved || dictation::status_of(saved->phase) != dictation::PhaseStatus::saved) {
      failure = "the dictation was not saved";
      break;
    }
    if (i > 0) totals.push_back(ms);  // the first run warms caches and the worker's buffers
    auto row = history::get_dictation(repository,
                                      std::get<dictation::phase::Saved>(saved->phase).dictation_id);
    if (!row || !*row) {
      failure = "no history row was saved";
      break;
    }
    transcript = (*row)->transcript;
  }
  ::dup2(saved_stderr, 2);
  ::close(log_fd);
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  auto stages = stage_times(read_file(timing_log));
  std::printf("runs=%d field_chars=%zu transcript=\"%s\"\n", kRuns,
              desk.desktop.field_text(field).size(), transcript.c_str());
  std::printf("dictation-latency: total_ms=%.1f", median(totals));
  for (const char* stage : kStages) {
    auto& times = stages[stage];
    // The warm-up run's line comes first.
    if (!times.empty()) times.erase(times.begin());
    std::printf(" %s_ms=%.1f", stage, median(times));
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dictation_latency_bench WORK_DIR WORKER_PROGRAM\n");
    return 2;
  }
  return run(argv[1], argv[2]);
}
