// A mutex that clang's thread-safety analysis knows (libstdc++'s std::mutex carries no
// annotations), and the scoped lock that holds it. Members the mutex guards are marked
// GUARDED_BY(mutex_); see base/thread_annotations.hpp.
//
// MutexLock waits on a std::condition_variable like a std::unique_lock does, and is itself the
// lock that a std::condition_variable_any or Clock::wait_until takes. A predicate that reads
// guarded members says that it runs with the lock held: `[&]() REQUIRES(mutex_) { ... }`.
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
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex), lock_(mutex.mutex_) {}
  // Takes over a mutex the caller holds already (after a successful try_lock).
  MutexLock(Mutex& mutex, std::adopt_lock_t) REQUIRES(mutex)
      : mutex_(mutex), lock_(mutex.mutex_, std::adopt_lock) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the mutex for a while (work that must run unlocked) and takes it again.
  void unlock() RELEASE() { lock_.unlock(); }
  void lock() ACQUIRE() { lock_.lock(); }

  // The mutex held, for a wait that must wake its waiter under that mutex (the virtual clock's).
  Mutex& mutex() const { return mutex_; }
  // Runs `work` with the mutex let go and takes it again: for a wait that receives the lock by
  // reference (Clock::wait_until), where the analysis cannot follow an unlock of the caller's
  // lock. `work` must not touch what the mutex guards.
  template <class Work>
  void while_unlocked(Work work) {
    lock_.unlock();
    work();
    lock_.lock();
  }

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
  Mutex& mutex_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace corvane
