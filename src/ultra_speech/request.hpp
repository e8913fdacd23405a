// The request line the application sends to the speech worker.
//
// A request is the compact JSON object {"id":N,"samples":"<base64>","locale":null}: the base64
// (standard alphabet, padded) of the samples as consecutive little-endian 32-bit floats, and
// always a null locale, so the worker detects the language itself. The line feed is added by
// the link thread. The engine checks the samples before it sends anything; the worker checks
// them again. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace corvane::ultra_speech {

// 900 seconds at 16 kHz, the most one request may carry.
inline constexpr std::size_t kMaximumSamples = 14'400'000;

// At most kMaximumSamples samples, every one finite.
bool samples_sendable(std::span<const float> samples);

// The request text for request `id` (without its line feed). The samples are encoded straight
// into the line, which is the only copy made of them.
std::string request_line(std::uint64_t id, std::span<const float> samples);

}  // namespace corvane::ultra_speech
