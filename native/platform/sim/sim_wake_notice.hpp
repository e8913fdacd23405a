// A wake notice that a test drives: wake() delivers one wake to the started handler, on the
// calling thread (standing in for the notice's own thread). start can be told to fail. Safe to
// use from any thread.
#pragma once

#include "base/mutex.hpp"
#include "platform/wake_notice.hpp"

namespace corvane::platform::sim {

class SimWakeNotice final : public WakeNotice {
 public:
  explicit SimWakeNotice(bool available = true) : available_(available) {}

  bool start(Handler on_wake) override;
  void stop() override;

  // Calls the handler once when started; answers whether it was called.
  bool wake();
  bool started() const;

 private:
  mutable Mutex mu_;
  // Held while the handler runs, so stop() returns only after it.
  Mutex delivery_;
  const bool available_;
  bool started_ GUARDED_BY(mu_) = false;
  Handler handler_ GUARDED_BY(mu_);
};

}  // namespace corvane::platform::sim
