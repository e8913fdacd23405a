// Mixing the outputs' recordings into one stream on the host clock, at 1000 frames a second of
// one channel so that a frame is a millisecond: inputs summed in place, a late input delayed but
// never lost, one that runs ahead trimmed, buffers of at most kMaxMixFrames on one timeline.
#include "platform/linux/audio_mix.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::platform::linux_audio {
namespace {

using namespace std::chrono_literals;

struct Emitted {
  std::uint32_t channels = 1;
  std::vector<float> frames;                                     // samples, interleaved
  std::vector<std::pair<Clock::Duration, std::size_t>> buffers;  // host time, frames
  AudioMix::Emit sink() {
    return [this](const float* f, std::size_t n, Clock::Duration host) {
      frames.insert(frames.end(), f, f + n * channels);
      buffers.emplace_back(host, n);
    };
  }
};

constexpr Clock::Duration kT0 = 10s;

std::vector<float> filled(std::size_t n, float v) { return std::vector<float>(n, v); }

TEST(AudioMix, InputsAreSummedWhereTheyWereCapturedAndLateOnesAreDelayedNotLost) {
  AudioMix mix(1, 1000, 80ms, 200ms);
  Emitted out;
  auto a = filled(100, 1.0f);
  mix.push(1, a.data(), a.size(), kT0);  // captured from kT0 - 100 ms
  mix.mix_until(kT0, out.sink());
  EXPECT_EQ(out.frames, filled(20, 1.0f)) << "the mix runs 80 ms behind";
  // A second output starts playing: it joins 80 ms behind as well.
  auto b = filled(100, 2.0f);
  mix.push(2, b.data(), b.size(), kT0);
  mix.mix_until(kT0 + 100ms, out.sink());
  ASSERT_EQ(out.frames.size(), 120u);
  for (std::size_t i = 20; i < 100; ++i) ASSERT_EQ(out.frames[i], 1.0f) << i;
  for (std::size_t i = 100; i < 120; ++i) ASSERT_EQ(out.frames[i], 2.0f) << i;
  // The first input stalls for 150 ms and then delivers: what it held late is heard late, all of
  // it.
  a = filled(150, 0.5f);
  mix.mix_until(kT0 + 200ms, out.sink());
  mix.push(1, a.data(), a.size(), kT0 + 250ms);
  mix.mix_until(kT0 + 600ms, out.sink());
  double a_total = 0;
  double b_total = 0;
  for (float f : out.frames) {
    if (f == 0.5f || f == 2.5f) a_total += 0.5;
    if (f == 2.0f || f == 2.5f) b_total += 2.0;
  }
  EXPECT_EQ(a_total, 150 * 0.5);
  EXPECT_EQ(b_total, 100 * 2.0);
  EXPECT_EQ(out.frames.size(), 620u);
  // One timeline: each buffer starts where the one before ended.
  Clock::Duration next = kT0 - 100ms;
  for (const auto& [host, n] : out.buffers) {
    const double apart_ms = std::chrono::duration<double, std::milli>(host - next).count();
    EXPECT_NEAR(apart_ms, 0, 0.01);
    next = host + std::chrono::milliseconds(n);
  }
}

TEST(AudioMix, AnInputThatRunsAheadIsTrimmedToTheLatency) {
  AudioMix mix(2, 1000, 80ms, 200ms);
  Emitted out;
  out.channels = 2;
  auto frames = filled(2 * 100, 1.0f);
  mix.push(7, frames.data(), 100, kT0);
  mix.mix_until(kT0, out.sink());
  // Its clock runs fast: 400 ms more arrive within 100 ms.
  frames = filled(2 * 400, 1.0f);
  mix.push(7, frames.data(), 400, kT0 + 100ms);
  mix.mix_until(kT0 + 100ms, out.sink());
  EXPECT_EQ(out.frames.size(), 2u * 120);
  mix.mix_until(kT0 + 180ms, out.sink());
  // 380 frames were held beyond what was due; the oldest went, 80 stayed and are heard next.
  EXPECT_EQ(out.frames.size(), 2u * 200);
  for (float f : out.frames) ASSERT_EQ(f, 1.0f);
  mix.mix_until(kT0 + 300ms, out.sink());
  ASSERT_EQ(out.frames.size(), 2u * 320);
  for (std::size_t i = 2 * 200; i < out.frames.size(); ++i)
    ASSERT_EQ(out.frames[i], 0.0f) << "more than the latency was kept, at frame " << i / 2;
}

TEST(AudioMix, LongStretchesComeInBuffersOfAtMostTheLimitAndAnEmptyMixStartsAgain) {
  AudioMix mix(1, 1000, 80ms, 200ms);
  Emitted out;
  auto frames = filled(20000, 0.25f);
  mix.push(1, frames.data(), frames.size(), kT0);
  mix.mix_until(kT0, out.sink());
  std::size_t total = 0;
  for (const auto& [host, n] : out.buffers) {
    EXPECT_LE(n, kMaxMixFrames);
    total += n;
  }
  EXPECT_EQ(total, 19920u);
  EXPECT_GT(out.buffers.size(), 2u);
  mix.remove(1);
  out = {};
  mix.mix_until(kT0 + 60s, out.sink());
  EXPECT_TRUE(out.frames.empty()) << "nothing to mix, nothing emitted";
  frames = filled(100, 0.25f);
  mix.push(3, frames.data(), frames.size(), kT0 + 60s);
  mix.mix_until(kT0 + 60s, out.sink());
  ASSERT_EQ(out.buffers.size(), 1u);
  EXPECT_EQ(out.buffers[0].first, kT0 + 60s - 100ms) << "a new timeline at the new input";
  EXPECT_EQ(out.buffers[0].second, 20u);
}

}  // namespace
}  // namespace corvane::platform::linux_audio
