// Locks that remember a holder's failure.
//
// When an exception unwinds through a thread while it holds the lock, the lock is marked
// poisoned, permanently: later lockers are refused, because what it guards may be half-changed.
// Tests call poison() to reach that state on purpose. Safe to use from any thread; not copyable.
//
// Two ways to hold one. A PoisonableMutex is a mutex that clang's thread-safety analysis knows:
// the members it guards say GUARDED_BY, its order against other locks is stated with
// ACQUIRED_BEFORE, and a PoisonableLock on the stack holds it. That is how a lock whose order
// and members the analysis must check is held (the coordinators'). A short name for a guarded
// member is a non-const reference: clang 14 loses the mutex of what a const one names, and then
// refuses every read through it. A Poisonable<T> keeps its
// value inside and hands out a guard by value, which the analysis cannot follow: its value is
// reachable only through the guard instead.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "base/thread_annotations.hpp"

namespace corvane {

class CAPABILITY("mutex") PoisonableMutex {
 public:
  PoisonableMutex() = default;
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  bool is_poisoned() const { return poisoned_.load(); }
  void poison() { poisoned_.store(true); }

 private:
  friend class PoisonableLock;
  template <class T>
  friend class Poisonable;

  // Takes the mutex (waiting for it, or only when it is free); false, holding nothing, when it
  // is held by another (tried) or poisoned, in which case it was released again at once.
  bool acquire(bool wait) TRY_ACQUIRE(true) {
    if (wait) {
      mutex_.lock();
    } else if (!mutex_.try_lock()) {
      return false;
    }
    if (!poisoned_.load()) return true;
    mutex_.unlock();
    return false;
  }
  // Gives the mutex back, poisoning it first when an exception that began after the holder took
  // it (more than `exceptions_at_lock` in flight) is unwinding.
  void release(int exceptions_at_lock) RELEASE() {
    if (std::uncaught_exceptions() > exceptions_at_lock) poison();
    mutex_.unlock();
  }

  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// Holds a PoisonableMutex for its scope, or nothing when the mutex is poisoned (or, tried, held
// by another): test it before touching what the mutex guards, and answer busy when it is false.
// The analysis counts the mutex as held for the whole scope either way, so an order broken or a
// member touched on the refused path is refused as well.
class SCOPED_CAPABILITY PoisonableLock {
 public:
  // Waits for the mutex.
  explicit PoisonableLock(PoisonableMutex& mutex) ACQUIRE(mutex)
      : mutex_(mutex),
        exceptions_at_lock_(std::uncaught_exceptions()),
        held_(mutex.acquire(true)) {}
  // Takes the mutex only when it is free; never waits.
  PoisonableLock(PoisonableMutex& mutex, std::try_to_lock_t) ACQUIRE(mutex)
      : mutex_(mutex),
        exceptions_at_lock_(std::uncaught_exceptions()),
        held_(mutex.acquire(false)) {}
  ~PoisonableLock() RELEASE() { unlock(); }
  PoisonableLock(const PoisonableLock&) = delete;
  PoisonableLock& operator=(const PoisonableLock&) = delete;

  explicit operator bool() const { return held_; }
  // Lets go of the mutex before the scope ends (work that must run unlocked follows).
  void unlock() RELEASE() {
    if (std::exchange(held_, false)) mutex_.release(exceptions_at_lock_);
  }

 private:
  PoisonableMutex& mutex_;
  const int exceptions_at_lock_;
  bool held_;
};

template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    // The lock travels inside the guard, where the analysis cannot follow it.
    ~Guard() NO_THREAD_SAFETY_ANALYSIS {
      if (owner_) owner_->mutex_.release(exceptions_at_lock_);
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Poisonable;
    explicit Guard(Poisonable* owner)
        : owner_(owner), exceptions_at_lock_(std::uncaught_exceptions()) {}
    Poisonable* owner_;
    int exceptions_at_lock_;
  };

  template <class... A>
  explicit Poisonable(A&&... args) : value_(std::forward<A>(args)...) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  // Waits for the lock. Nothing when the lock is poisoned (the lock is released again at once).
  std::optional<Guard> lock() NO_THREAD_SAFETY_ANALYSIS {
    if (!mutex_.acquire(true)) return std::nullopt;
    return Guard(this);
  }

  // Takes the lock only when it is free; nothing when it is held or poisoned.
  std::optional<Guard> try_lock() NO_THREAD_SAFETY_ANALYSIS {
    if (!mutex_.acquire(false)) return std::nullopt;
    return Guard(this);
  }

  bool is_poisoned() const { return mutex_.is_poisoned(); }
  void poison() { mutex_.poison(); }

 private:
  PoisonableMutex mutex_;
  T value_;
};

}  // namespace corvane
