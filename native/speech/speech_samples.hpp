// The sample handling of the speech functions: copying the caller's float samples, the checks a
// buffer must pass before the recogniser sees it, and the conversion to the 16-bit PCM the
// recogniser takes. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace corvane::speech {

// The most samples one transcription takes: 15 seconds at 16 kHz.
inline constexpr std::uint64_t kMaxTranscriptionSamples = 240'000;

// A new array of `count` floats copied from `samples`; an empty one for a count of 0, without
// reading the pointer.
std::vector<float> copyFloatSamples(const float* samples, std::size_t count);

// Whether every sample is finite (no NaN, no infinity).
bool all_finite(std::span<const float> samples);
// Whether every sample is zero (negative zero included): silence needs no recogniser.
bool all_zero(std::span<const float> samples);

// One sample as 16-bit PCM: clamped to -1.0..1.0, scaled by 32767 and rounded to the nearest
// integer, halves away from zero; so -1.0 and below give -32767, never -32768. Requires a
// finite sample.
std::int16_t pcm16_sample(float sample);
std::vector<std::int16_t> pcm16_samples(std::span<const float> samples);

}  // namespace corvane::speech
