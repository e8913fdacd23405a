// Reducing a 15-minute 48 kHz stereo recording to the 16 kHz mono speech recording.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "audio/reduction.hpp"

namespace {

std::vector<float> fifteen_minutes_stereo() {
  // This is 43.2 million frames, or 86.4 million interleaved floats at two channels.
  const std::size_t frames = 48000u * 60u * 15u;
  std::vector<float> s(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    // The frame index restarts at 0 each second so the float conversion stays exact; indices past
    // 2^24, about 16.8 million, would start to be rounded.
    float v = 0.3f * std::sin(static_cast<float>(f % 48000) * 0.0576f);
    s[2 * f] = v;
    s[2 * f + 1] = -0.5f * v;
  }
  return s;
}

void BM_ReduceFifteenMinutes(benchmark::State& state) {
  // Static, so further calls of this function reuse the input.
  static const std::vector<float> input = fifteen_minutes_stereo();
  for (auto _ : state) {
    auto r = corvane::audio::reduce_recording(input, 48000, 2);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReduceFifteenMinutes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
