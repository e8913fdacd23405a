/*
 * Checks the conversion of float samples to 16-bit PCM and the checks for finite and all-zero
 * buffers. Conversion clamps to -1..1, scales by 32767 and rounds to the nearest integer, halves
 * away from zero.
 */
#include "speech/speech_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::speech {
namespace {

TEST(SpeechSamplesTest, Pcm16RoundingTable) {
  struct Row {
    float in;
    std::int16_t out;
  };
  // The rows near 1/32767 probe the rounding of one step: 0.4 of a step gives 0 and 0.6 gives 1.
  // The float just below 1.0 scales to about 32766.998 and still rounds to 32767.
  const Row rows[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {1.0f, 32767},
      {-1.0f, -32767},
      {1.5f, 32767},
      {-1.5f, -32767},
      {1e30f, 32767},
      {-1e30f, -32767},
      {0.5f, 16384},    // 16383.5: the half goes away from zero
      {-0.5f, -16384},  // -16383.5
      {0.25f, 8192},    // 8191.75
      {-0.25f, -8192},
      {1.0f / 32767.0f, 1},
      {0.4f / 32767.0f, 0},
      {0.6f / 32767.0f, 1},
      {-0.6f / 32767.0f, -1},
      {std::nextafter(1.0f, 0.0f), 32767},
      {std::nextafter(-1.0f, 0.0f), -32767},
      {std::numeric_limits<float>::denorm_min(), 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pcm16_sample(row.in), row.out) << row.in;
  }
}

TEST(SpeechSamplesTest, BufferConversionKeepsOrderAndLength) {
  const std::vector<float> in = {0.0f, 1.5f, -1.5f, 0.5f, -0.25f};
  EXPECT_EQ(pcm16_samples(in), (std::vector<std::int16_t>{0, 32767, -32767, 16384, -8192}));
  EXPECT_TRUE(pcm16_samples({}).empty());
}

TEST(SpeechSamplesTest, CopyFiniteAndZeroChecks) {
  const float samples[] = {0.25f, -0.5f, 1.0f};
  EXPECT_EQ(copyFloatSamples(samples, 3), (std::vector<float>{0.25f, -0.5f, 1.0f}));
  EXPECT_TRUE(copyFloatSamples(nullptr, 0).empty());

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Values far outside -1..1 count as finite; bringing them into range is left to the conversion.
  EXPECT_TRUE(all_finite(std::vector<float>{0.0f, -1e30f, 1e30f}));
  EXPECT_FALSE(all_finite(std::vector<float>{0.0f, nan}));
  EXPECT_FALSE(all_finite(std::vector<float>{-inf, 0.0f}));
  EXPECT_FALSE(all_finite(std::vector<float>{inf}));

  EXPECT_TRUE(all_zero(std::vector<float>{0.0f, -0.0f, 0.0f}));
  // The zero check has no tolerance. The smallest denormal is not silence, although it converts to
  // PCM 0, while -0.0 compares equal to zero and is.
  EXPECT_FALSE(all_zero(std::vector<float>{0.0f, std::numeric_limits<float>::denorm_min()}));
  EXPECT_FALSE(all_zero(std::vector<float>{-1e-30f}));
}

}  // namespace
}  // namespace corvane::speech
