// A sound player for tests: records every play (name, volume, the playing thread) in order and
// lets a test wait for a number of plays. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.hpp"
#include "platform/sound_player.hpp"

namespace corvane::platform {

class SimSoundPlayer : public SoundPlayer {
 public:
  struct Play {
    std::string name;
    float volume = 0;
    std::thread::id thread;
  };

  void play(std::string_view name, float volume) override;

  std::vector<Play> plays() const;
  // Waits until at least `count` plays were recorded; false when `timeout` passed first.
  bool wait_for_plays(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable Mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Play> plays_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
