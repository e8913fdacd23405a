// The background queue of this system: one thread, "corvane-delayed", that sleeps until the
// earliest task is due and runs the tasks in the order of their times. Tasks still waiting when
// the queue is destroyed are dropped (with what they hold), never run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "base/mutex.hpp"
#include "platform/background_queue.hpp"

namespace corvane::platform {

class TimerBackgroundQueue final : public BackgroundQueue {
 public:
  TimerBackgroundQueue();
  ~TimerBackgroundQueue() override;

  void run_after(std::chrono::nanoseconds delay, std::function<void()> task) override;

 private:
  using Due = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;
  void run(std::stop_token stop) EXCLUDES(mu_);

  Mutex mu_;
  std::condition_variable_any changed_;
  std::map<Due, std::function<void()>> tasks_ GUARDED_BY(mu_);
  std::uint64_t next_order_ GUARDED_BY(mu_) = 0;
  std::jthread thread_;
};

}  // namespace corvane::platform
