// The meeting converter's throughput: one minute of 48 kHz stereo, in 1,024-frame capture
// buffers, converted to 16 kHz mono and cut into chunks, then drained.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "meeting_audio/audio_converter.hpp"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kSeconds = 60;
constexpr std::size_t kBufferFrames = 1024;

// Speech-like stereo: two tones that differ between the channels.
std::vector<float> one_minute_stereo() {
  // 48,000 × 60 gives 2,880,000 frames, so the vector holds 5,760,000 floats, left and right
  // interleaved.
  const std::size_t frames = static_cast<std::size_t>(kRate) * kSeconds;
  std::vector<float> s;
  s.reserve(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    double t = static_cast<double>(f) / kRate;
    s.push_back(static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t)));
    s.push_back(static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 1330 * t)));
  }
  return s;
}

void BM_ConvertOneMinute(benchmark::State& state) {
  using corvane::meeting_audio::NotetakerAudioConverter;
  // Built once, before the timed loop, and shared by the repetitions, so the cost of the sines
  // stays out of the figure.
  static const std::vector<float> input = one_minute_stereo();
  const std::size_t frames = input.size() / 2;
  for (auto _ : state) {
    // Declared before the converter, whose callback holds a reference to it, so it outlives the
    // converter. Creating and draining a converter are part of each timed iteration.
    std::size_t emitted = 0;
    auto converter = NotetakerAudioConverter::create(
        kRate, 2, [&](std::span<const float> s, std::uint64_t, std::uint64_t) {
          emitted += s.size();
          return true;
        });
    if (!converter) {
      state.SkipWithError("no converter");
      return;
    }
    for (std::size_t at = 0; at < frames; at += kBufferFrames) {
      // The minute is not a whole number of buffers: after 2,812 full ones, the last carries 512
      // frames.
      std::size_t n = std::min(kBufferFrames, frames - at);
      // The buffer's start time, truncated to whole milliseconds: frame 1,024 gives 21, not 21.33.
      auto ms = static_cast<std::uint64_t>(static_cast<double>(at) * 1000.0 / kRate);
      // Offsets and lengths double because the span counts samples, two per frame.
      if (!(*converter)->convert(std::span<const float>(input).subspan(at * 2, n * 2), ms)) {
        state.SkipWithError("conversion failed");
        return;
      }
    }
    if (!(*converter)->finish()) state.SkipWithError("drain failed");
    benchmark::DoNotOptimize(emitted);
  }
  state.counters["audio_seconds"] = static_cast<double>(kSeconds);
}
BENCHMARK(BM_ConvertOneMinute)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
