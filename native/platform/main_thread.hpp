// The application's main thread as the native layer uses it: running a piece of work there and
// waiting for it, posting work without waiting, and one-shot timers on its event loop.
//
// Work that touches toolkit state, and every observer of another application's elements, runs
// on the main thread; background threads hand it over here. A caller of `run_and_wait` must not
// hold anything that the main thread may wait for, or both threads stop.
//
// Threads: every method may be called from any thread. Not copyable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace corvane::platform {

class MainThread {
 public:
  using TimerId = std::uint64_t;

  MainThread() = default;
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;
  virtual ~MainThread() = default;

  // True when the calling thread is the main thread (or runs main-thread work right now).
  virtual bool is_current() = 0;
  // Runs `task` on the main thread and returns after it has run; runs it directly when called on
  // the main thread.
  virtual void run_and_wait(const std::function<void()>& task) = 0;
  // Queues `task` to run on the main thread later; returns at once.
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` once on the main thread after `delay`, unless the timer is cancelled first.
  // Answers a non-zero id.
  virtual TimerId start_timer(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
  // Stops a timer that has not fired; an unknown or fired id is ignored. Called on the main
  // thread, it guarantees that the task does not run afterwards.
  virtual void cancel_timer(TimerId id) = 0;
};

}  // namespace corvane::platform
