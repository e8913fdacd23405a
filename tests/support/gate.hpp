// Holds a call on another thread back until the test opens the gate: the held thread passes
// (blocking), the test waits until it has entered, checks what it wants meanwhile, then opens.
// A pass with a stop token also ends when stop is requested. Thread-safe.
#pragma once

#include <condition_variable>
#include <stop_token>

#include "base/mutex.hpp"

namespace corvane::testing {

class Gate {
 public:
  void open() {
    {
      MutexLock lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

  // Blocks until a thread has entered pass().
  void wait_entered() {
    MutexLock lock(mutex_);
    changed_.wait(lock, [&]() REQUIRES(mutex_) { return entered_; });
  }

  // Blocks until the gate is open.
  void pass() {
    MutexLock lock(mutex_);
    enter();
    changed_.wait(lock, [&]() REQUIRES(mutex_) { return open_; });
  }

  // Blocks until the gate is open (true) or stop is requested first (false).
  bool pass(std::stop_token stop) {
    MutexLock lock(mutex_);
    enter();
    return changed_.wait(lock, stop, [&]() REQUIRES(mutex_) { return open_; });
  }

 private:
  void enter() REQUIRES(mutex_) {
    entered_ = true;
    changed_.notify_all();
  }

  Mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ GUARDED_BY(mutex_) = false;
  bool entered_ GUARDED_BY(mutex_) = false;
};

}  // namespace corvane::testing
