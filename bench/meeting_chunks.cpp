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
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model_manifest/manifest_text.hpp"
#include "model_store/model_store.hpp"
#include "model_store/sha256.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_store.hpp"
#include "notetaker/meeting_speech.hpp"
#include "notetaker/store.hpp"
#include "platform/linux/worker_speech_recognizer.hpp"
#include "store/database.hpp"
#include "test_model.hpp"
#include "ultra_speech/engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 9;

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

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int run(const fs::path& work, const fs::path& worker_program) {
  // The model store with the tiny model installed, and the meetings' worker where it looks.
  const fs::path data = work / "data";
  const fs::path generated = work / "tiny";
  if (!test_model::write_test_model(generated, test_model::ModelSize::tiny)) return 1;
  std::vector<model_store::ModelFile> described;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(generated)) {
    files.emplace_back(entry.path().filename().string(), read_file(entry.path()));
    described.push_back({files.back().first, files.back().second.size(),
                         model_store::sha256_hex(files.back().second)});
  }
  model_store::ModelStoreOptions options;
  options.manifest_text = model_store::testing::manifest_text_of(described);
  options.download_server = "https://127.0.0.1:1";
  const fs::path model_dir = data / "models" / model_store::manifest_digest(options.manifest_text);
  fs::create_directories(model_dir);
  fs::permissions(model_dir, fs::perms::owner_all);
  for (const auto& [name, bytes] : files) {
    std::ofstream(model_dir / name, std::ios::binary) << bytes;
  }
  auto store = std::make_shared<model_store::ModelStore>(data / "models", std::nullopt, options);
  const fs::path resources = work / "resources";
  fs::create_directories(resources / "ultra-worker");
  fs::create_symlink(worker_program, resources / ultra_speech::kWorkerRelativePath);
  ultra_speech::UltraSpeechEngine installer(resources, store);
  if (!installer.prepare(std::nullopt)) {
    std::fprintf(stderr, "the model could not be installed\n");
    return 1;
  }
  platform::set_default_speech_recognizer(platform::new_worker_speech_recognizer(resources, store));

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
  platform::set_default_speech_recognizer(nullptr);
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
