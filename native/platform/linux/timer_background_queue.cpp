/*
 * Runs delayed tasks on one thread from a map sorted by due time, whose first entry is the next to
 * run. Callers add entries under the mutex and wake the thread, which waits again whenever the
 * front changes.
 */
#include "platform/linux/timer_background_queue.hpp"

#include "base/threads.hpp"

namespace corvane::platform {

TimerBackgroundQueue::TimerBackgroundQueue()
    : thread_(threads::start_named_thread("corvane-delayed",
                                          [this](std::stop_token stop) { run(stop); })) {}

TimerBackgroundQueue::~TimerBackgroundQueue() {
  thread_.request_stop();
  thread_.join();
}

void TimerBackgroundQueue::run_after(std::chrono::nanoseconds delay, std::function<void()> task) {
  auto due = std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
  {
    MutexLock lock(mu_);
    // The running number keeps keys distinct: without it, emplace would discard a second task due
    // at the same instant.
    tasks_.emplace(Due{due, next_order_++}, std::move(task));
  }
  changed_.notify_all();
}

void TimerBackgroundQueue::run(std::stop_token stop) {
  MutexLock lock(mu_);
  while (!stop.stop_requested()) {
    if (tasks_.empty()) {
      changed_.wait(lock, stop, [this]() REQUIRES(mu_) { return !tasks_.empty(); });
      continue;
    }
    auto first = tasks_.begin();
    if (first->first.first > std::chrono::steady_clock::now()) {
      auto when = first->first.first;
      changed_.wait_until(lock, stop, when, [this, when]() REQUIRES(mu_) {
        return !tasks_.empty() && tasks_.begin()->first.first < when;
      });
      continue;
    }
    std::function<void()> task = std::move(first->second);
    tasks_.erase(first);
    // Unlocked, so that a task may itself call run_after; its captures are also destroyed before
    // the lock is retaken.
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  std::map<Due, std::function<void()>> dropped;
  dropped.swap(tasks_);
  lock.unlock();
}

}  // namespace corvane::platform
