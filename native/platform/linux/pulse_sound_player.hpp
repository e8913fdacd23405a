// Interaction sounds through PulseAudio (also served by PipeWire's PulseAudio server).
//
// Each sound is a 16-bit PCM WAV clip "<name>.wav" in the sounds directory, played on a
// playback stream of its own at the asked volume (the samples are scaled). Without a sound
// server the connection is refused at once and the sound is skipped; a missing clip is skipped
// too. Safe to call from any thread; each call uses its own connection.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/sound_player.hpp"

namespace corvane::platform {

class PulseSoundPlayer : public SoundPlayer {
 public:
  explicit PulseSoundPlayer(std::filesystem::path sounds_dir)
      : sounds_dir_(std::move(sounds_dir)) {}

  void play(std::string_view name, float volume) override { (void)play_clip(name, volume); }

  // What play() does, answering whether the clip was found and played to the end.
  bool play_clip(std::string_view name, float volume);

 private:
  std::filesystem::path sounds_dir_;
};

// "sounds" in the application's resources: the directory "resources" beside the directory that
// holds the executable (build/bin/Corvane uses build/resources/sounds).
std::filesystem::path default_sounds_directory();

}  // namespace corvane::platform
