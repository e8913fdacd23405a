// A value behind a mutex that remembers a holder's failure.
//
// When an exception unwinds through a thread while it holds the guard, the lock is marked
// poisoned, permanently: later lockers are refused, because the value may be half-changed.
// Tests call poison() to reach that state on purpose. Safe to use from any thread; not copyable.
//
// The mutex stays a plain std::mutex: the lock travels inside the returned guard, which clang's
// thread-safety analysis cannot follow, and the value is reachable only through a guard anyway.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {

template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_at_lock_) owner_->poison();
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Poisonable;
    Guard(Poisonable* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}
    Poisonable* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  template <class... A>
  explicit Poisonable(A&&... args) : value_(std::forward<A>(args)...) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  // Waits for the lock. Nothing when the lock is poisoned (the lock is released again at once).
  std::optional<Guard> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_.load()) return std::nullopt;
    return Guard(this, std::move(l));
  }

  // Takes the lock only when it is free; nothing when it is held or poisoned.
  std::optional<Guard> try_lock() {
    std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
    if (!l.owns_lock() || poisoned_.load()) return std::nullopt;
    return Guard(this, std::move(l));
  }

  bool is_poisoned() const { return poisoned_.load(); }
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace corvane
