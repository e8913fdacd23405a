// Monotonic time and timed waits, with a simulated clock for tests.
//
// Code that waits with deadlines (capture threads, start and stop handshakes) takes a Clock so
// that tests can run deadlines of seconds in microseconds and hit boundaries exactly (data at
// 2,999 ms versus 3,001 ms). The real clock is CLOCK_MONOTONIC through std::chrono::steady_clock.
//
// In a simulation, time moves only when a thread that *drives* time waits: its wait jumps the
// clock to its deadline, running due alarms (scripted events such as a device delivering data)
// on the way, in time order, on the driving thread. Other waits are passive: they end when the
// condition holds or when a driving thread has moved the clock past their deadline while the
// condition was still false. All methods are safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/mutex.hpp"

namespace corvane {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  virtual ~Clock() = default;

  // Time since an arbitrary fixed point; never goes back.
  virtual Duration now() = 0;
  // With `lock` held on entry and exit, waits on `cv` until `ready()` holds or the clock reaches
  // `deadline`; answers ready(). `drives_time` marks the thread whose waits advance a simulated
  // clock (ignored by the real clock). Whoever makes ready() true must notify `cv` while holding
  // the mutex of `lock` or after releasing it.
  virtual bool wait_until(MutexLock& lock, std::condition_variable& cv, Duration deadline,
                          const std::function<bool()>& ready, bool drives_time) = 0;

  std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now()).count());
  }
};

// The process's real monotonic clock.
Clock& steady_clock();

// A simulated clock for tests; starts at 0.
class VirtualClock final : public Clock {
 public:
  VirtualClock() = default;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  Duration now() override;
  bool wait_until(MutexLock& lock, std::condition_variable& cv, Duration deadline,
                  const std::function<bool()>& ready, bool drives_time) override;

  // Runs `action` on the driving thread once the clock passes `at`. Alarms due at the same
  // instant run in the order they were added.
  void add_alarm(Duration at, std::function<void()> action);
  // Drops every alarm not yet run, so that what they hold is released; for a simulation that ends
  // with work still pending.
  void discard_alarms();
  // Moves the clock forward to `to` (never back), running due alarms and expiring passive waits;
  // answers how many alarms ran.
  int advance_to(Duration to);
  void advance_by(Duration d) { advance_to(now() + d); }
  // Driving threads stop at the horizon (initially unlimited) until it moves on, so a test can
  // hold a simulated recording at a chosen instant while it acts.
  void set_horizon(Duration horizon);
  // Blocks until a driving thread waits at the horizon (the simulation is held there) or
  // `real_timeout` passes; answers whether it is held.
  bool wait_until_held(std::chrono::milliseconds real_timeout);
  // Blocks until some thread is in a passive wait or `real_timeout` passes; answers whether one
  // is. A scripted event that takes time (a slow device stop) uses it so that the time it takes
  // is seen by the wait it is meant to outlast, not spent before that wait begins.
  bool wait_until_passive_waiter(std::chrono::milliseconds real_timeout);

 private:
  struct Alarm {
    Duration at;
    std::uint64_t order;
    std::function<void()> action;
  };
  struct Waiter {
    Duration deadline;
    Mutex* mutex;
    std::condition_variable* cv;
    const std::function<bool()>* ready;
    bool driving = false;
    bool timed_out = false;  // guarded by *mutex
    bool woken = false;      // guarded by *mutex: the horizon moved
    int pins = 0;            // guarded by mu_
  };
  void expire_waiters() EXCLUDES(mu_);
  // Runs `touch` under each chosen waiter's own mutex, then notifies it.
  void touch_waiters(const std::vector<std::shared_ptr<Waiter>>& chosen,
                     const std::function<void(Waiter&)>& touch);
  void unregister(MutexLock& lock, const std::shared_ptr<Waiter>& waiter);

  Mutex mu_;
  std::condition_variable unpinned_;
  std::condition_variable held_;
  Duration now_ GUARDED_BY(mu_){0};
  Duration horizon_ GUARDED_BY(mu_) = Duration::max();
  int held_count_ GUARDED_BY(mu_) = 0;
  int passive_count_ GUARDED_BY(mu_) = 0;
  std::uint64_t next_order_ GUARDED_BY(mu_) = 0;
  std::vector<Alarm> alarms_ GUARDED_BY(mu_);
  std::vector<std::shared_ptr<Waiter>> waiters_ GUARDED_BY(mu_);
};

// An unbounded queue of messages between threads, closed by its owner; waits with a deadline
// follow a Clock. A mailbox made without one offers only receive(), which has no deadline.
template <class T>
class Mailbox {
 public:
  enum class Status { message, closed, timeout };

  Mailbox() = default;
  explicit Mailbox(Clock& clock) : clock_(&clock) {}

  // Answers false (and drops the message) once the mailbox is closed.
  bool send(T value) {
    {
      MutexLock l(mu_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    cv_.notify_all();
    return true;
  }
  // After close, receivers drain what was sent and then see `closed`.
  void close() {
    {
      MutexLock l(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Waits until a message or the close: never `timeout`.
  Status receive(T* out) {
    MutexLock l(mu_);
    l.wait(cv_, [this]() REQUIRES(mu_) { return !queue_.empty() || closed_; });
    return take(out);
  }
  // Only on a mailbox made with a clock.
  Status receive_until(Clock::Duration deadline, T* out, bool drives_time = false) {
    MutexLock l(mu_);
    std::function<bool()> ready = [this]() REQUIRES(mu_) { return !queue_.empty() || closed_; };
    if (!clock_->wait_until(l, cv_, deadline, ready, drives_time)) return Status::timeout;
    return take(out);
  }
  Status receive_for(Clock::Duration timeout, T* out, bool drives_time = false) {
    return receive_until(clock_->now() + timeout, out, drives_time);
  }

 private:
  // With the queue not empty or closed.
  Status take(T* out) REQUIRES(mu_) {
    if (queue_.empty()) return Status::closed;
    if (out) *out = std::move(queue_.front());
    queue_.pop_front();
    return Status::message;
  }

  Clock* clock_ = nullptr;
  Mutex mu_;
  std::condition_variable cv_;
  std::deque<T> queue_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace corvane
