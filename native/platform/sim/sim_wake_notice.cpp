/*
 * Hands a test's wake to the registered handler, with one mutex for the state and another held for
 * the whole delivery.
 */
#include "platform/sim/sim_wake_notice.hpp"

#include <utility>

namespace corvane::platform::sim {

bool SimWakeNotice::start(Handler on_wake) {
  MutexLock lock(mu_);
  if (!available_ || started_) return false;
  started_ = true;
  handler_ = std::move(on_wake);
  return true;
}

void SimWakeNotice::stop() {
  // Taken before mu_, in the same order as in wake(), so the two cannot deadlock on each other.
  MutexLock delivery(delivery_);
  MutexLock lock(mu_);
  started_ = false;
  handler_ = nullptr;
}

bool SimWakeNotice::wake() {
  MutexLock delivery(delivery_);
  Handler handler;
  {
    MutexLock lock(mu_);
    if (!started_) return false;
    handler = handler_;
  }
  if (handler) handler();
  return true;
}

bool SimWakeNotice::started() const {
  MutexLock lock(mu_);
  return started_;
}

}  // namespace corvane::platform::sim
