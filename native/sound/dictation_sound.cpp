#include <condition_variable>
#include <deque>
#include <memory>
#include <stop_token>
#include <string_view>
#include <thread>

#include "base/mutex.hpp"
#include "base/threads.hpp"
#include "platform/platform.hpp"
#include "zarqo/sound.h"

namespace {

constexpr float kVolume = 0.2f;
// The program's own two cues, named for when they play; the resources hold them as NAME.wav.
constexpr std::string_view kRecordingStartSound = "recording-start";
constexpr std::string_view kRecordingStopSound = "recording-stop";
// A burst of requests beyond this is dropped rather than queued: a cue heard late is noise.
constexpr std::size_t kMaxPending = 16;

struct Request {
  std::shared_ptr<corvane::platform::SoundPlayer> player;
  bool start = false;
};

// One thread plays the sounds one after another, so the caller never waits for the sound server
// and a start cue is never overtaken by the stop cue that follows it.
class SoundQueue {
 public:
  void post(Request request) {
    corvane::MutexLock lock(mutex_);
    if (pending_.size() >= kMaxPending) return;
    pending_.push_back(std::move(request));
    if (!thread_.joinable()) {
      thread_ = corvane::threads::start_named_thread(
          "zarqo-sounds", [this](const std::stop_token& stop) { run(stop); });
    }
    ready_.notify_one();
  }

 private:
  void run(const std::stop_token& stop) {
    for (;;) {
      corvane::MutexLock lock(mutex_);
      if (!ready_.wait(lock, stop, [&]() REQUIRES(mutex_) { return !pending_.empty(); })) return;
      Request request = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      try {
        request.player->play(request.start ? kRecordingStartSound : kRecordingStopSound, kVolume);
      } catch (...) {
        // A sound is never worth more than skipping it.
      }
    }
  }

  corvane::Mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Request> pending_ GUARDED_BY(mutex_);
  // Last: stopped and joined before the queue it reads goes away.
  std::jthread thread_ GUARDED_BY(mutex_);
};

SoundQueue& queue() {
  static SoundQueue instance;
  return instance;
}

}  // namespace

extern "C" void zarqo_play_dictation_sound(bool start) {
  try {
    // Taking the player first makes it outlive the queue at exit (statics end in reverse order).
    auto player = corvane::platform::installed_platform().sound_player;
    if (!player) return;  // a run without sounds
    queue().post({std::move(player), start});
  } catch (...) {
  }
}
