// Audio level readings on their way to the bar and the pages.
//
// The recorder calls the level listener on its capture thread for every reading (at most every
// 34 ms). The listener first forwards rms and peak to the native bar (whose forwarder only posts
// to the main thread) and then hands the reading to a pump thread, "corvane-levels", which writes
// the "audio://event" payload and emits it to every window. The capture thread never waits for
// the shell: the hand-off is one slot that the newest reading overwrites (a reading not yet sent
// when the next arrives is dropped, which the pages cannot tell from a slower meter), and a
// reading that finds the slot busy for a moment is dropped too. Emission errors are ignored: the
// reading is simply not shown.
//
// All functions are safe to call from any thread. Not copyable.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "audio/recorder.hpp"
#include "base/mutex.hpp"
#include "events/emitter.hpp"

namespace corvane::audio {

// Writes the event's JSON ({"type":"level","rms":…,"peak":…,"elapsed_ms":…} or the bare tag of
// the other kinds) and emits "audio://event" to every window.
expected<void, events::EmitError> emit_audio_event(events::EventEmitter& events,
                                                   const AudioEvent& event);

// The bar's copy of a reading (rms, peak); empty while the bar does not exist.
using BarLevelForwarder = std::function<void(float rms, float peak)>;

class LevelEvents {
 public:
  // `events` must outlive this object.
  explicit LevelEvents(events::EventEmitter& events, BarLevelForwarder forward_bar = {});
  // Ends the pump; a reading still in the slot is dropped.
  ~LevelEvents();
  LevelEvents(const LevelEvents&) = delete;
  LevelEvents& operator=(const LevelEvents&) = delete;

  // The listener's work for one reading; never waits for the pump or the shell.
  void on_reading(const LevelReading& reading);

 private:
  void pump(std::stop_token stop);

  events::EventEmitter& events_;
  BarLevelForwarder forward_bar_;
  Mutex mu_;
  std::condition_variable_any cv_;
  std::optional<LevelReading> pending_ GUARDED_BY(mu_);
  std::jthread thread_;
};

// The listener handed to the AudioRecorder at setup; it keeps `level_events` alive.
LevelListener level_listener(std::shared_ptr<LevelEvents> level_events);

}  // namespace corvane::audio
