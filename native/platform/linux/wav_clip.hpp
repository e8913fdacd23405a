// Reading the small 16-bit PCM WAV clips the application ships (its interaction sounds).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvane::platform {

struct WavClip {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  // Interleaved samples.
  std::vector<std::int16_t> samples;
};

// Reads a RIFF/WAVE file of 16-bit integer PCM (format 1) with one or two channels; chunks other
// than "fmt " and "data" are skipped. None when the file is missing, not such a file, or larger
// than `max_bytes`.
std::optional<WavClip> read_wav_clip(const std::filesystem::path& path,
                                     std::uintmax_t max_bytes = 4 * 1024 * 1024);

}  // namespace corvane::platform
