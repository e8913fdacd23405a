// Notice that the machine has woken from sleep.
//
// While the machine sleeps, an input device may vanish without the audio system ever reporting
// it, so a recording that was running when the machine went to sleep cannot be trusted: the
// application ends it when told of the wake. The notice reports only wakes, once each; going to
// sleep is not reported.
//
// Threads: start and stop may be called from any thread (but not from within the handler). The
// handler runs on a thread of the notice's own, one call at a time, and must not block for long.
// Objects are not copyable.
#pragma once

#include <functional>
#include <memory>

namespace corvane::platform {

class WakeNotice {
 public:
  using Handler = std::function<void()>;

  WakeNotice() = default;
  WakeNotice(const WakeNotice&) = delete;
  WakeNotice& operator=(const WakeNotice&) = delete;
  virtual ~WakeNotice();

  // Starts listening: `on_wake` is called once for every wake from now on. False when the
  // notice cannot be had (for example no system bus) or was already started; the handler is
  // then never called. Returns once wakes are being watched.
  virtual bool start(Handler on_wake) = 0;
  // Stops listening. When it returns the handler is not running and is never called again.
  // Stopping a notice that is not started does nothing.
  virtual void stop() = 0;
};

}  // namespace corvane::platform
