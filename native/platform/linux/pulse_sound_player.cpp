/*
 * Plays a short WAV clip from the sounds directory, blocking the caller until it has been heard or
 * has failed. The clip is read whole, its samples are scaled in place by the volume, and it is
 * then written to a playback stream opened for this call alone.
 */
#include "platform/linux/pulse_sound_player.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/linux/program_paths.hpp"
#include "platform/linux/wav_clip.hpp"

namespace corvane::platform {
namespace {

// Sound names are built into the application; still, never let one reach outside the directory.
bool plain_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

bool PulseSoundPlayer::play_clip(std::string_view name, float volume) {
  if (!plain_name(name)) return false;
  auto clip = read_wav_clip(sounds_dir_ / (std::string(name) + ".wav"));
  if (!clip || clip->samples.empty()) return false;

  // A NaN or infinite volume becomes silence, and 1.5 becomes 1. As the gain never exceeds 1,
  // scaled samples still fit 16 bits: 1001 at 0.5 rounds to 501.
  float gain = std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f);
  for (std::int16_t& s : clip->samples) {
    s = static_cast<std::int16_t>(std::lround(static_cast<float>(s) * gain));
  }

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = clip->sample_rate;
  spec.channels = static_cast<std::uint8_t>(clip->channels);
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "Corvane", PA_STREAM_PLAYBACK, nullptr,
                                    "interaction sound", &spec, nullptr, nullptr, &error);
  if (!stream) return false;
  bool played = pa_simple_write(stream, clip->samples.data(),
                                clip->samples.size() * sizeof(std::int16_t), &error) == 0 &&
                pa_simple_drain(stream, &error) == 0;
  pa_simple_free(stream);
  return played;
}

std::filesystem::path default_sounds_directory() {
  std::filesystem::path resources = resources_beside_executable();
  // Appending to an empty path would give "sounds" relative to the working directory.
  if (resources.empty()) return {};
  return resources / "sounds";
}

}  // namespace corvane::platform
