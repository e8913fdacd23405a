// A simulated microphone that plays a 16 kHz recording as a 48 kHz device delivers it: each
// sample three times, in 20 ms blocks from the stream's start.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/sim/sim_audio_input.hpp"

namespace corvane::testing {

inline platform::sim::SimDevice microphone_playing(const std::vector<float>& input) {
  std::vector<float> upsampled;
  upsampled.reserve(input.size() * 3);
  for (float s : input) upsampled.insert(upsampled.end(), 3, s);
  platform::sim::SimDevice d;
  d.info = platform::AudioDevice{"handle-mic", "mic", "Microphone", true};
  d.format = {48000, 1, platform::SampleFormat::float32};
  for (std::size_t at = 0, block = 0; at < upsampled.size(); at += 960, ++block) {
    const std::size_t end = std::min(upsampled.size(), at + 960);
    d.blocks.push_back({std::chrono::milliseconds(block * 20),
                        std::vector<float>(upsampled.begin() + at, upsampled.begin() + end)});
  }
  return d;
}

}  // namespace corvane::testing
