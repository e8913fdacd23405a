// Short interaction sounds, looked up by name (the start and stop of a recording).
//
// A sound is a fire-and-forget cue: nothing about it is reported back, and a sound the player
// does not have, or a system without sound output, is skipped silently. play() may block for
// the length of the clip and the time to reach the sound server, so callers that must not wait
// hand it to a thread of their own. Implementations are safe to call from any thread; sounds
// from one thread play in call order. Objects are not copyable.
#pragma once

#include <memory>
#include <string_view>

namespace corvane::platform {

class SoundPlayer {
 public:
  SoundPlayer() = default;
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;
  virtual ~SoundPlayer();

  // Plays the sound called `name` at `volume` (linear, 0 silent to 1 as recorded) and returns
  // when it has played or has been given up.
  virtual void play(std::string_view name, float volume) = 0;
};

}  // namespace corvane::platform
