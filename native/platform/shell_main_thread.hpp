// The native layer's main thread (platform::MainThread) over a running AppLoop: work is posted to
// the shell's loop, and timers wait on a background queue before they post their task.
//
// Once the loop has ended, posted work and due timers are dropped unrun, and run_and_wait
// returns without running its task. Threads: as MainThread. The loop and the queue must outlive
// this object and every timer it started.
#pragma once

#include <memory>
#include <set>

#include "base/mutex.hpp"
#include "platform/app_loop.hpp"
#include "platform/background_queue.hpp"
#include "platform/main_thread.hpp"

namespace corvane::platform {

class ShellMainThread final : public MainThread {
 public:
  ShellMainThread(AppLoop& loop, BackgroundQueue& delays);

  bool is_current() override;
  void run_and_wait(const std::function<void()>& task) override;
  void post(std::function<void()> task) override;
  TimerId start_timer(std::chrono::nanoseconds delay, std::function<void()> task) override;
  void cancel_timer(TimerId id) override;

 private:
  // Shared with the timers in flight, so that a timer may outlive this object harmlessly.
  struct Timers {
    Mutex mutex;
    std::set<TimerId> pending GUARDED_BY(mutex);
    TimerId next GUARDED_BY(mutex) = 1;
  };

  AppLoop& loop_;
  BackgroundQueue& delays_;
  std::shared_ptr<Timers> timers_ = std::make_shared<Timers>();
};

}  // namespace corvane::platform
