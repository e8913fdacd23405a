// Delayed work off the main thread: a task that must run a little later without anyone waiting
// for it (the clipboard restore after a paste that could not be confirmed).
//
// Tasks never run on the main thread, so they may take locks that main-thread work also takes.
// Threads: safe to call from any thread. Not copyable.
#pragma once

#include <chrono>
#include <functional>

namespace corvane::platform {

class BackgroundQueue {
 public:
  BackgroundQueue() = default;
  BackgroundQueue(const BackgroundQueue&) = delete;
  BackgroundQueue& operator=(const BackgroundQueue&) = delete;
  virtual ~BackgroundQueue() = default;

  // Runs `task` once, on some background thread, no earlier than `delay` from now. Tasks may run
  // concurrently with each other. The queue keeps `task` (and what it holds) until it has run.
  virtual void run_after(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
};

}  // namespace corvane::platform
