// corvane-bench-speech-runtime MODEL_DIR [--threads N] [--seconds S,S,...] [--repeat R] [--peak]
//                              [--cold]
//
// Loads the model once and prints key=value lines: for each duration S, rtfS (median processing
// time / audio time over R runs after one warm-up, whose time is first_msS) and encoder_gflops
// (matrix work of features and encoder over their time, for the first duration), and for the first
// duration weight_bytesS (the bytes of weights one request reads), weight_gbpsS (those bytes
// over the median time), bytes_per_flopS (those bytes over the request's matrix work) and
// outside_msS, the median over the runs of a request's time less the time of features and encoder
// on its first chunk measured right after it (the decoder, and whatever else a request does
// besides the encoder; the first chunk is the whole input up to the chunk duration); with
// --peak, machine_gflops, the throughput of the same bfloat16 tile kernel on operands that stay in
// the first-level cache, on all threads; and peak_rss_bytes, the process's maximum resident set
// size.
// --cold skips the warm-up (for long inputs measured once).
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "UltraRuntime/AlignedBuffer.hpp"
#include "UltraRuntime/Kernels.hpp"
#include "UltraRuntime/ParakeetModel.hpp"
#include "UltraRuntime/ThreadPool.hpp"
#include "test_model.hpp"

namespace {

using namespace corvane::ultra_runtime;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Speech-like input of any length: the tiny model's tone sequences over a noise floor.
std::vector<float> audio(double seconds) {
  const auto length = static_cast<std::size_t>(seconds * corvane::test_model::kSampleRate);
  std::vector<float> samples;
  const int regions[] = {1, 5, 2, 6, 3, 7, 4};
  const std::vector<float> pattern = corvane::test_model::tone_sequence(regions);
  while (samples.size() < length) {
    samples.insert(samples.end(), pattern.begin(),
                   pattern.begin() + static_cast<std::ptrdiff_t>(
                                         std::min(pattern.size(), length - samples.size())));
  }
  return samples;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double kernel_peak(const KernelTable& kernels, int threads) {
  constexpr int kPairs = 128, kPanels = 3;
  constexpr std::size_t kStride = static_cast<std::size_t>(kPairs) * 2 * kPanelWidth;
  const int rows = kernels.tile_rows;
  const double flops_per_tile = 2.0 * rows * kPanels * kPanelWidth * 2 * kPairs;
  std::atomic<long> tiles{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      AlignedBuffer<std::uint16_t> w(static_cast<std::size_t>(rows) * 2 * kPairs);
      AlignedBuffer<std::uint16_t> x(kStride * kPanels);
      AlignedBuffer<float> c(static_cast<std::size_t>(rows) * kPanels * kPanelWidth);
      for (std::size_t i = 0; i < w.size(); ++i) w[i] = 0x3f80;  // 1.0
      for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0x3c00;  // 2^-7
      TileOutput out{c.data(), static_cast<std::size_t>(kPanels) * kPanelWidth};
      long done = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 64; ++i) {
          kernels.tile(w.data(), 2 * kPairs, rows, x.data(), kStride, kPanels, kPairs, out, {});
        }
        done += 64;
      }
      tiles += done;
    });
  }
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  stop = true;
  for (auto& w : workers) w.join();
  return static_cast<double>(tiles.load()) * flops_per_tile / seconds_since(start) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: corvane-bench-speech-runtime MODEL_DIR [--threads N] [--seconds S,...] "
                 "[--repeat R] [--peak]\n");
    return 2;
  }
  RuntimeOptions options;
  std::vector<double> durations = {10.0};
  int repeat = 5;
  bool peak = false;
  bool cold = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      options.threads = std::atoi(argv[++i]);
    } else if (arg == "--seconds" && i + 1 < argc) {
      durations.clear();
      std::string list = argv[++i];
      for (std::size_t pos = 0; pos <= list.size();) {
        const std::size_t comma = std::min(list.find(',', pos), list.size());
        durations.push_back(std::atof(list.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
      }
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--peak") {
      peak = true;
    } else if (arg == "--cold") {
      cold = true;
    } else {
      std::fprintf(stderr, "corvane-bench-speech-runtime: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  const auto load_start = Clock::now();
  auto loaded = ParakeetModel::load(argv[1], options);
  if (!loaded) {
    std::fprintf(stderr, "corvane-bench-speech-runtime: %s\n", loaded.error().c_str());
    return 1;
  }
  ParakeetModel& model = **loaded;
  std::printf("load_ms=%.0f threads=%d kernels=%s\n", seconds_since(load_start) * 1000,
              model.threads(), model.kernels().name);

  const corvane::worker::GenerationParameters parameters;
  for (std::size_t d = 0; d < durations.size(); ++d) {
    const std::vector<float> samples = audio(durations[d]);
    const auto warm_start = Clock::now();
    std::size_t tokens = cold ? 0 : model.tokens(samples, parameters)->size();  // warm-up
    const double warm_ms = seconds_since(warm_start) * 1000;
    std::vector<double> times, encoder_times, outside;
    std::uint64_t bytes = 0, request_flops = 0, encoder_flops = 0;
    const std::size_t chunk = std::min<std::size_t>(
        samples.size(), static_cast<std::size_t>(parameters.chunk_duration_s * 16000));
    const std::span<const float> first(samples.data(), chunk);
    for (int r = 0; r < repeat; ++r) {
      const std::uint64_t bytes_before = model.weight_bytes(), flops_before = model.matrix_flops();
      const auto start = Clock::now();
      tokens = model.tokens(samples, parameters)->size();
      times.push_back(seconds_since(start));
      bytes = model.weight_bytes() - bytes_before;
      request_flops = model.matrix_flops() - flops_before;
      if (d == 0 && !cold) {
        // The encoder right after the request, so that the two see the same machine.
        const std::uint64_t before = model.matrix_flops();
        const auto encoder_start = Clock::now();
        model.encode(model.features(first));
        encoder_times.push_back(seconds_since(encoder_start));
        encoder_flops = model.matrix_flops() - before;
        outside.push_back(times.back() - encoder_times.back());
      }
    }
    const double rtf = median(times) / durations[d];
    std::printf("rtf%g=%.4f ms%g=%.1f tokens%g=%zu", durations[d], rtf, durations[d],
                median(times) * 1000, durations[d], tokens);
    if (!cold) std::printf(" first_ms%g=%.1f", durations[d], warm_ms);
    if (d == 0) {
      std::printf(" weight_bytes%g=%llu weight_gbps%g=%.1f bytes_per_flop%g=%.4f", durations[d],
                  static_cast<unsigned long long>(bytes), durations[d],
                  static_cast<double>(bytes) / median(times) / 1e9, durations[d],
                  static_cast<double>(bytes) /
                      static_cast<double>(std::max<std::uint64_t>(request_flops, 1)));
    }
    std::printf("\n");
    if (!encoder_times.empty()) {
      std::printf("encoder_ms=%.1f encoder_gflop=%.1f encoder_gflops=%.0f outside_ms%g=%.2f\n",
                  median(encoder_times) * 1000, encoder_flops / 1e9,
                  encoder_flops / median(encoder_times) / 1e9, durations[d],
                  median(outside) * 1000);
    }
  }
  if (peak) {
    std::printf("machine_gflops=%.0f\n", kernel_peak(model.kernels(), model.threads()));
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_bytes=%lld\n", static_cast<long long>(usage.ru_maxrss) * 1024);
  return 0;
}
