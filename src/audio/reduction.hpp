// Turning a capture session into the recording the speech engines consume.
//
// `stop_and_resample` ends the session and reduces its interleaved device samples to 16 kHz mono
// 32-bit float: channels averaged, linear interpolation to 16 kHz, the peak held at 0.95, and the
// silence around the speech trimmed (samples under 0.005 in magnitude; 4000 samples of lead-in
// are kept before the first loud one, nothing after the last). Fewer than 160 samples left is
// no_speech. The recording is also written as a temporary WAV file (mono, 16 kHz, 32-bit float,
// WAVE_FORMAT_EXTENSIBLE, mode 0600) named after a fresh UUID in the recorder's temporary
// directory; whoever owns the result deletes that file when it drops or replaces it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "audio/recorder.hpp"
#include "base/expected.hpp"
#include "error.hpp"

namespace corvane::audio {

inline constexpr std::uint32_t kRecordingSampleRate = 16000;

struct CapturedAudio {
  std::vector<float> samples;
  std::filesystem::path path;
  std::uint64_t duration_ms = 0;
  std::uint32_t sample_rate = kRecordingSampleRate;
};

// With `salvage` off, a session whose device failed, or whose thread did not confirm its end in
// 2 s, is put back and the answer is no_microphone; the caller then repeats with salvage on to
// keep what was captured. Other errors: busy (no started session, poisoned lock), no_speech,
// disk_full (the directory or the file could not be written).
expected<CapturedAudio, ErrorCode> stop_and_resample(AudioRecorder& recorder, bool salvage);

// The pure reduction: interleaved samples at `rate` with `channels` to the trimmed 16 kHz mono
// recording, or no_speech.
expected<std::vector<float>, ErrorCode> reduce_recording(std::span<const float> interleaved,
                                                         std::uint32_t rate,
                                                         std::uint16_t channels);

// Writes the WAV file; the path must not exist yet (no file, no link). A partly written file is
// left in place on failure.
expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                           std::span<const float> samples);

}  // namespace corvane::audio
