// A wake notice that a test drives: wake() delivers one wake to the started handler, on the
// calling thread (standing in for the notice's own thread). start can be told to fail. Safe to
// use from any thread.
#pragma once

#include <mutex>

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
  mutable std::mutex mu_;
  // Held while the handler runs, so stop() returns only after it.
  std::mutex delivery_;
  const bool available_;
  bool started_ = false;
  Handler handler_;
};

}  // namespace corvane::platform::sim
