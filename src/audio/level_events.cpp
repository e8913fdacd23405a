/*
 * A reading passes from on_reading to pump through pending_, which mu_ guards. pump empties the
 * slot under the lock but emits after releasing it, so a slow emission leaves the slot open for
 * newer readings.
 */
#include "audio/level_events.hpp"

#include "base/threads.hpp"

namespace corvane::audio {

expected<void, events::EmitError> emit_audio_event(events::EventEmitter& events,
                                                   const AudioEvent& event) {
  return events.emit("audio://event", event);
}

LevelEvents::LevelEvents(events::EventEmitter& events, BarLevelForwarder forward_bar)
    : events_(events), forward_bar_(std::move(forward_bar)) {
  // Started in the constructor body because pump uses the mutex, the condition variable and the
  // slot at once.
  thread_ = threads::start_named_thread("corvane-levels",
                                        [this](std::stop_token stop) { pump(std::move(stop)); });
}

LevelEvents::~LevelEvents() {
  thread_.request_stop();
  thread_.join();
}

void LevelEvents::on_reading(const LevelReading& reading) {
  if (forward_bar_) forward_bar_(reading.rms, reading.peak);
  if (!mu_.try_lock()) return;
  pending_ = reading;
  mu_.unlock();
  cv_.notify_one();
}

void LevelEvents::pump(std::stop_token stop) {
  for (;;) {
    LevelReading reading;
    {
      MutexLock lock(mu_);
      // False only when a stop is requested and the slot is empty.
      if (!cv_.wait(lock, stop, [&]() REQUIRES(mu_) { return pending_.has_value(); })) return;
      reading = *pending_;
      pending_.reset();
    }
    (void)emit_audio_event(events_, AudioEvent{AudioEvent::Type::level, reading});
  }
}

LevelListener level_listener(std::shared_ptr<LevelEvents> level_events) {
  return [level_events = std::move(level_events)](const LevelReading& reading) {
    level_events->on_reading(reading);
  };
}

}  // namespace corvane::audio
