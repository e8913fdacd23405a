// meeting-chunks: one 15 s meeting chunk through the chunk files and the database, with the real
// worker program on the tiny test model. Each run writes the chunk (sidecar with its file and
// directory flushes, the WAV with its flushes, the pending row: write_ms), transcribes its WAV
// through the speech bridge (transcribe_ms) and commits the text with the removal of its files
// (commit_ms). Medians of 9 runs after one warm-up. Prints the figures on the last line:
//   meeting-chunks: write_ms=.. commit_ms=.. transcribe_ms=..
// Usage: meeting_chunks_bench WORK_DIR WORKER_PROGRAM
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_store.hpp"
#include "notetaker/meeting_speech.hpp"
#include "notetaker/store.hpp"
#include "platform/platform.hpp"
#include "store/database.hpp"
#include "test_model.hpp"
#include "tiny_model_store.hpp"
#include "ultra_speech/engine.hpp"
#include "ultra_speech/worker_speech_recognizer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 9;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int run(const fs::path& work, const fs::path& worker_program) {
  // The model store with the tiny model installed, and the meetings' worker where it looks.
  const fs::path data = work / "data";
  auto placed = testing::place_tiny_model(work, data, worker_program);
  if (!placed) return 1;
  const auto& store = placed->store;
  const fs::path& resources = placed->resources;
  ultra_speech::UltraSpeechEngine installer(resources, store, steady_clock());
  if (!installer.prepare(std::nullopt)) {
    std::fprintf(stderr, "the model could not be installed\n");
    return 1;
  }
  platform::Platform meetings;
  meetings.speech_recognizer = std::make_shared<platform::LateBoundSpeechRecognizer>();
  meetings.speech_recognizer->bind(
      ultra_speech::new_worker_speech_recognizer(resources, store, steady_clock()));
  platform::install_platform(meetings);

  auto opened = store::open_application_database(data);
  if (!opened) return 1;
  const store::Repository repository = std::move(*opened);
  auto note = notetaker::create_note(repository);
  if (!note) return 1;
  const fs::path dir = data / "notetaker-audio";
  auto speech = notetaker::new_bridge_meeting_speech();
  if (!speech->prepare_locale("en-US")) {
    std::fprintf(stderr, "the locale could not be prepared\n");
    return 1;
  }

  // 15 s: the tiny model's input, repeated.
  const auto input = test_model::tiny_model_input();
  std::vector<float> samples(notetaker::kMaxChunkSamples);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = input[i % input.size()];

  std::vector<double> writes, commits, transcriptions;
  for (int i = 0; i < kRuns + 1; ++i) {
    const std::string id = "0193f0a2-7b1c-7d3e-8f00-0000000000" + std::to_string(10 + i);
    const std::uint64_t start_ms = static_cast<std::uint64_t>(i) * 15000;
    const notetaker::PendingNotetakerChunk chunk{
        id,          note->id, notetaker::NotetakerSource::microphone, start_ms, start_ms + 15000,
        id + ".wav", "en-US"};
    auto t0 = Clock::now();
    auto sidecar = notetaker::chunk_sidecar_path(dir, chunk.path);
    if (!sidecar || !notetaker::write_chunk_sidecar(dir, chunk, *sidecar) ||
        !notetaker::write_chunk_wav(dir / chunk.path, samples) ||
        !notetaker::register_chunk(repository, chunk)) {
      std::fprintf(stderr, "the chunk could not be written\n");
      return 1;
    }
    const double write_ms = ms_since(t0);
    t0 = Clock::now();
    auto text = speech->transcribe(dir / chunk.path, chunk.locale);
    const double transcribe_ms = ms_since(t0);
    if (!text) {
      std::fprintf(stderr, "the chunk was not transcribed: %s\n",
                   std::string(notetaker::error_name(text.error())).c_str());
      return 1;
    }
    t0 = Clock::now();
    auto committed = notetaker::commit_chunk(repository, id, *text);
    if (!committed || !*committed || !notetaker::remove_chunk_files(dir, (*committed)->path)) {
      std::fprintf(stderr, "the chunk was not committed\n");
      return 1;
    }
    const double commit_ms = ms_since(t0);
    if (i == 0) continue;  // the first run warms the worker and the caches
    writes.push_back(write_ms);
    transcriptions.push_back(transcribe_ms);
    commits.push_back(commit_ms);
  }
  platform::install_platform({});
  std::printf("meeting-chunks: write_ms=%.2f commit_ms=%.2f transcribe_ms=%.2f\n", median(writes),
              median(commits), median(transcriptions));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: meeting_chunks_bench WORK_DIR WORKER_PROGRAM\n");
    return 2;
  }
  return run(argv[1], argv[2]);
}
