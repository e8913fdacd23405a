// A channel for exactly one value between two threads, and the two-second receive that the
// application's handshakes with its pages and with the function-key tap use.
//
// The sender learns whether anyone still waits (`send` is false once the receiver is gone); the
// receiver learns whether the value can still come (`closed` once the sender is gone without
// sending). Waits follow a Clock so that tests can run the deadline on a simulated one. Both ends
// are movable, not copyable, and may live on different threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.hpp"
#include "base/expected.hpp"
#include "base/mutex.hpp"

namespace corvane::oneshot {

namespace detail {
template <class T>
struct State {
  Mutex mu;
  std::condition_variable cv;
  std::optional<T> value GUARDED_BY(mu);
  bool sender_alive GUARDED_BY(mu) = true;
  bool receiver_alive GUARDED_BY(mu) = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Sender() { close(); }

  // Hands the value over; false (and the value dropped) when the receiver is gone or a value was
  // sent before.
  bool send(T value) {
    if (!state_) return false;
    {
      MutexLock lock(state_->mu);
      if (!state_->receiver_alive || state_->value) return false;
      state_->value = std::move(value);
    }
    state_->cv.notify_all();
    return true;
  }

 private:
  void close() {
    if (!state_) return;
    {
      MutexLock lock(state_->mu);
      state_->sender_alive = false;
    }
    state_->cv.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::State<T>> state_;
};

enum class RecvError { timed_out, closed };

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() {
    if (!state_) return;
    MutexLock lock(state_->mu);
    state_->receiver_alive = false;
  }

  // Waits, without a deadline, until the value arrives or the sender is gone (closed).
  expected<T, RecvError> receive() {
    MutexLock lock(state_->mu);
    lock.wait(state_->cv, [this]() REQUIRES(state_->mu) {
      return state_->value.has_value() || !state_->sender_alive;
    });
    if (!state_->value) return unexpected(RecvError::closed);
    T value = std::move(*state_->value);
    state_->value.reset();
    return value;
  }

  // Waits until the value arrives, the sender is gone or `deadline` of `clock` passes. On a
  // simulated clock the wait drives the time, so that scripted replies due before the deadline
  // arrive in it.
  expected<T, RecvError> receive_until(Clock& clock, Clock::Duration deadline) {
    MutexLock lock(state_->mu);
    bool ready = clock.wait_until(
        lock, state_->cv, deadline,
        [this]()
            REQUIRES(state_->mu) { return state_->value.has_value() || !state_->sender_alive; },
        /*drives_time=*/true);
    if (state_->value) {
      T value = std::move(*state_->value);
      state_->value.reset();
      return value;
    }
    return unexpected(ready ? RecvError::closed : RecvError::timed_out);
  }

 private:
  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// Receives within two seconds of now on `clock`.
template <class T>
expected<T, RecvError> recv_within_two_seconds(Receiver<T>& receiver, Clock& clock) {
  return receiver.receive_until(clock, clock.now() + std::chrono::seconds(2));
}

}  // namespace corvane::oneshot
