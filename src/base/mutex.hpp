// A mutex that clang's thread-safety analysis knows (libstdc++'s std::mutex carries no
// annotations), and the scoped lock that holds it. Members the mutex guards are marked
// GUARDED_BY(mutex_); see base/thread_annotations.hpp.
//
// MutexLock waits on a std::condition_variable like a std::unique_lock does. A predicate that
// reads guarded members says that it runs with the lock held: `[&]() REQUIRES(mutex_) { ... }`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/thread_annotations.hpp"

namespace corvane {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  // Takes over a mutex the caller holds already (after a successful try_lock).
  MutexLock(Mutex& mutex, std::adopt_lock_t) REQUIRES(mutex)
      : lock_(mutex.mutex_, std::adopt_lock) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the mutex for a while (work that must run unlocked) and takes it again.
  void unlock() RELEASE() { lock_.unlock(); }
  void lock() ACQUIRE() { lock_.lock(); }

  // For the waits that take the lock itself (Clock::wait_until, a condition_variable_any's wait
  // with a stop token): held again when they return.
  std::unique_lock<std::mutex>& native() { return lock_; }

  void wait(std::condition_variable& changed) { changed.wait(lock_); }
  template <class Predicate>
  void wait(std::condition_variable& changed, Predicate ready) {
    changed.wait(lock_, std::move(ready));
  }
  template <class Rep, class Period, class Predicate>
  bool wait_for(std::condition_variable& changed, std::chrono::duration<Rep, Period> limit,
                Predicate ready) {
    return changed.wait_for(lock_, limit, std::move(ready));
  }
  template <class Clock, class Duration, class Predicate>
  bool wait_until(std::condition_variable& changed, std::chrono::time_point<Clock, Duration> at,
                  Predicate ready) {
    return changed.wait_until(lock_, at, std::move(ready));
  }
  template <class Clock, class Duration>
  std::cv_status wait_until(std::condition_variable& changed,
                            std::chrono::time_point<Clock, Duration> at) {
    return changed.wait_until(lock_, at);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace corvane
