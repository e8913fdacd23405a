// Holds a call on another thread back until the test opens the gate: the held thread passes
// (blocking), the test waits until it has entered, checks what it wants meanwhile, then opens.
// A pass with a stop token also ends when stop is requested. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace corvane::testing {

class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

  // Blocks until a thread has entered pass().
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }

  // Blocks until the gate is open.
  void pass() {
    std::unique_lock lock(mutex_);
    enter();
    changed_.wait(lock, [&] { return open_; });
  }

  // Blocks until the gate is open (true) or stop is requested first (false).
  bool pass(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    enter();
    return changed_.wait(lock, stop, [&] { return open_; });
  }

 private:
  // Requires mutex_.
  void enter() {
    entered_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
  bool entered_ = false;
};

}  // namespace corvane::testing
