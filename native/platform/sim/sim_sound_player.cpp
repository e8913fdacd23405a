/*
 * Appends each play to a list under a mutex and then wakes waiters; tests read the list as a copy.
 */
#include "platform/sim/sim_sound_player.hpp"

namespace corvane::platform {

void SimSoundPlayer::play(std::string_view name, float volume) {
  {
    MutexLock lock(mutex_);
    plays_.push_back({std::string(name), volume, std::this_thread::get_id()});
  }
  changed_.notify_all();
}

std::vector<SimSoundPlayer::Play> SimSoundPlayer::plays() const {
  MutexLock lock(mutex_);
  return plays_;
}

// Counts plays since construction, so a count already reached returns at once.
bool SimSoundPlayer::wait_for_plays(std::size_t count, std::chrono::milliseconds timeout) const {
  MutexLock lock(mutex_);
  return lock.wait_for(changed_, timeout,
                       [&]() REQUIRES(mutex_) { return plays_.size() >= count; });
}

}  // namespace corvane::platform
