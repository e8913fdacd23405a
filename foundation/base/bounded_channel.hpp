// A bounded queue of messages between threads with a sending and a receiving end.
//
// `make_bounded_channel(capacity)` answers the two ends. Senders may be copied (every copy is a
// sender); the receiving end is one object. The channel closes for the receiver when the last
// sender is gone (it drains what was sent, then sees the end), and for the senders when the
// receiver is gone (every send fails and keeps its message). A sender chooses per message
// whether to wait for room (`send`) or not (`try_send`). Messages arrive in send order. All
// operations are safe to call from any thread; waits use no clock (they end on a change of the
// channel, never on time).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/mutex.hpp"

namespace corvane {

enum class SendStatus { sent, full, closed };

namespace channel_detail {

template <class T>
struct Shared {
  explicit Shared(std::size_t cap) : capacity(cap) {}
  Mutex mu;
  std::condition_variable changed;
  std::deque<T> queue GUARDED_BY(mu);
  const std::size_t capacity;
  std::size_t senders GUARDED_BY(mu) = 1;
  bool receiver_gone GUARDED_BY(mu) = false;
};

}  // namespace channel_detail

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel(std::size_t capacity);

template <class T>
class ChannelSender {
 public:
  ChannelSender() = default;
  ChannelSender(const ChannelSender& other) : shared_(other.shared_) { add_sender(); }
  ChannelSender(ChannelSender&& other) noexcept : shared_(std::move(other.shared_)) {}
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~ChannelSender() { release(); }

  // Queues `value` when there is room; otherwise leaves it with the caller. Never waits.
  SendStatus try_send(T& value) {
    if (!shared_) return SendStatus::closed;
    {
      MutexLock lock(shared_->mu);
      if (shared_->receiver_gone) return SendStatus::closed;
      if (shared_->queue.size() >= shared_->capacity) return SendStatus::full;
      shared_->queue.push_back(std::move(value));
    }
    shared_->changed.notify_all();
    return SendStatus::sent;
  }

  // Messages waiting now (0 once the receiver is gone).
  std::size_t queued() const {
    if (!shared_) return 0;
    MutexLock lock(shared_->mu);
    return shared_->queue.size();
  }

  // Waits while the channel is full; false (and the message dropped) once the receiver is gone.
  bool send(T value) {
    if (!shared_) return false;
    {
      MutexLock lock(shared_->mu);
      lock.wait(shared_->changed, [&]() REQUIRES(shared_->mu) {
        return shared_->receiver_gone || shared_->queue.size() < shared_->capacity;
      });
      if (shared_->receiver_gone) return false;
      shared_->queue.push_back(std::move(value));
    }
    shared_->changed.notify_all();
    return true;
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel<T>(std::size_t);
  explicit ChannelSender(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  void add_sender() {
    if (!shared_) return;
    MutexLock lock(shared_->mu);
    ++shared_->senders;
  }
  void release() {
    if (!shared_) return;
    {
      MutexLock lock(shared_->mu);
      --shared_->senders;
    }
    shared_->changed.notify_all();
    shared_.reset();
  }
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver(ChannelReceiver&& other) noexcept : shared_(std::move(other.shared_)) {}
  ChannelReceiver& operator=(ChannelReceiver&&) = delete;
  ChannelReceiver(const ChannelReceiver&) = delete;
  ~ChannelReceiver() {
    if (!shared_) return;
    {
      MutexLock lock(shared_->mu);
      shared_->receiver_gone = true;
      shared_->queue.clear();
    }
    shared_->changed.notify_all();
  }

  // Waits for the next message; nothing once every sender is gone and the queue is drained.
  std::optional<T> receive() {
    std::optional<T> out;
    {
      MutexLock lock(shared_->mu);
      lock.wait(shared_->changed, [&]() REQUIRES(shared_->mu) {
        return !shared_->queue.empty() || shared_->senders == 0;
      });
      if (shared_->queue.empty()) return std::nullopt;
      out.emplace(std::move(shared_->queue.front()));
      shared_->queue.pop_front();
    }
    shared_->changed.notify_all();
    return out;
  }

  // Messages waiting now.
  std::size_t size() const {
    MutexLock lock(shared_->mu);
    return shared_->queue.size();
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel<T>(std::size_t);
  explicit ChannelReceiver(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}
  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// A channel holding at most `capacity` (at least 1) messages.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel(std::size_t capacity) {
  auto shared = std::make_shared<channel_detail::Shared<T>>(capacity == 0 ? 1 : capacity);
  return {ChannelSender<T>(shared), ChannelReceiver<T>(shared)};
}

}  // namespace corvane
