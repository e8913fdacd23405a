// worker-roundtrip: one request through the worker-backed engine and back: the request line
// built from the samples (base64), the pipe to a worker with the scripted runtime (which decodes
// the line and answers at once, without a model), the reply read and checked. The worker is
// started once before the runs. Prints the breakdown on one line and the figures on the last:
//   worker-roundtrip: roundtrip_ms_10s=.. roundtrip_ms_900s=.. app_peak_rss_bytes=..
// Usage: worker_roundtrip_bench WORK_DIR SCRIPTED_WORKER (CORVANE_SCRIPTED_STEPS set by the
// script).
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model_manifest/manifest_text.hpp"
#include "model_store/model_store.hpp"
#include "model_store/sha256.hpp"
#include "ultra_speech/engine.hpp"
#include "ultra_speech/request.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane;

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

std::vector<float> tone(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = 0.3f * std::sin(static_cast<float>(i) * 0.0628f);
  }
  return samples;
}

// Times `runs` transcriptions of `samples`; false when one failed.
bool time_runs(ultra_speech::UltraSpeechEngine& engine, const std::vector<float>& samples, int runs,
               std::vector<double>& times) {
  const std::string expected = std::to_string(samples.size());
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto r = engine.transcribe(samples, std::nullopt);
    times.push_back(ms_since(start));
    if (!r || !*r || (*r)->text != expected) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WORK_DIR SCRIPTED_WORKER\n", argv[0]);
    return 2;
  }
  const fs::path work = argv[1];
  const std::string config = R"({"quantization":{"bits":8,"group_size":64,"mode":"affine"}})";
  const std::string manifest = model_store::testing::manifest_text_of(
      {{"config.json", config.size(), model_store::sha256_hex(config)}});
  model_store::ModelStoreOptions options;
  options.manifest_text = manifest;
  auto store = std::make_shared<model_store::ModelStore>(work / "models", std::nullopt, options);
  fs::create_directories(store->model_dir());
  ::chmod(store->model_dir().c_str(), 0700);
  std::ofstream(store->model_dir() / "config.json") << config;
  fs::create_directories(work / "resources" / "ultra-worker");
  fs::create_symlink(fs::absolute(argv[2]), work / "resources" / ultra_speech::kWorkerRelativePath);

  ultra_speech::UltraSpeechEngine engine(work / "resources", store, steady_clock());
  if (!engine.prepare(std::nullopt)) {
    std::fprintf(stderr, "the worker did not start\n");
    return 1;
  }

  const auto ten_seconds = tone(160'000);
  std::vector<double> short_times;
  if (!time_runs(engine, ten_seconds, 3, short_times)) return 1;  // warm-up
  short_times.clear();
  if (!time_runs(engine, ten_seconds, 31, short_times)) return 1;

  const auto longest = tone(ultra_speech::kMaximumSamples);
  const long rss_before_longest = peak_rss_bytes();
  std::vector<double> encode_times;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string line = ultra_speech::request_line(1, longest);
    encode_times.push_back(ms_since(start));
  }
  std::vector<double> long_times;
  if (!time_runs(engine, longest, 3, long_times)) return 1;

  std::printf("breakdown: encode_ms_900s=%.1f samples_bytes_900s=%zu peak_rss_before_900s=%ld\n",
              median(encode_times), longest.size() * sizeof(float), rss_before_longest);
  std::printf(
      "worker-roundtrip: roundtrip_ms_10s=%.2f roundtrip_ms_900s=%.1f app_peak_rss_bytes=%ld\n",
      median(short_times), median(long_times), peak_rss_bytes());
  return 0;
}
