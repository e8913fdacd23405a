// A main thread for tests, on a simulated clock.
//
// Work handed over with run_and_wait runs at once on the calling thread (one at a time: the sim
// serialises all main-thread work under one lock). Posted work and timers run when a test moves
// the clock (`VirtualClock::advance_by`, `advance_by(0)` for work that is due now), on the thread
// that moves it. The thread that constructs the sim counts as the main thread. Safe to use from
// any thread; the clock must outlive the sim.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "platform/background_queue.hpp"
#include "platform/main_thread.hpp"

namespace corvane::platform::sim {

class SimMainThread final : public MainThread {
 public:
  explicit SimMainThread(VirtualClock& clock);

  bool is_current() override;
  void run_and_wait(const std::function<void()>& task) override;
  void post(std::function<void()> task) override;
  TimerId start_timer(std::chrono::nanoseconds delay, std::function<void()> task) override;
  void cancel_timer(TimerId id) override;

  // Timers started and not yet fired or cancelled.
  std::size_t pending_timers();

 private:
  void run_as_main(const std::function<void()>& task);

  VirtualClock& clock_;
  const std::thread::id main_id_;
  std::recursive_mutex main_work_;
  Mutex mu_;
  std::set<TimerId> pending_ GUARDED_BY(mu_);
  TimerId next_id_ GUARDED_BY(mu_) = 1;
};

// Background work on the simulated clock: each task runs when a test moves the clock past its
// time, on the thread that moves it.
class SimBackgroundQueue final : public BackgroundQueue {
 public:
  explicit SimBackgroundQueue(VirtualClock& clock) : clock_(clock) {}
  void run_after(std::chrono::nanoseconds delay, std::function<void()> task) override;

 private:
  VirtualClock& clock_;
};

}  // namespace corvane::platform::sim
