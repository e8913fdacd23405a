#include "speech/speech_samples.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::speech {

std::vector<float> copyFloatSamples(const float* samples, std::size_t count) {
  if (count == 0) return {};
  return std::vector<float>(samples, samples + count);
}

bool all_finite(std::span<const float> samples) {
  return std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
}

bool all_zero(std::span<const float> samples) {
  return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

std::int16_t pcm16_sample(float sample) {
  // The product of a float and 32767 is exact in a double, so the rounding sees the true value.
  const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
  return static_cast<std::int16_t>(std::lround(clamped * 32767.0));
}

std::vector<std::int16_t> pcm16_samples(std::span<const float> samples) {
  std::vector<std::int16_t> pcm(samples.size());
  std::transform(samples.begin(), samples.end(), pcm.begin(), pcm16_sample);
  return pcm;
}

}  // namespace corvane::speech
