/*
 * Runs tasks and timer handlers one at a time on a thread of its own. Callers change the task
 * list, the timers or the stop flag under mu_ and then signal changed_; run() picks the next item
 * under that lock but releases it while the item runs, so a task may itself queue work or change
 * timers. Destruction drops the timers, lets queued tasks run and then joins.
 */
#include "meeting_audio/serial_queue.hpp"

#include <algorithm>
#include <utility>

#include "base/threads.hpp"

namespace corvane::meeting_audio {

SerialQueue::SerialQueue(std::string name, Clock& clock) : clock_(clock) {
  MutexLock lock(mu_);
  thread_ = threads::start_named_thread(std::move(name), [this] { run(); });
  thread_id_ = thread_.get_id();
}

SerialQueue::~SerialQueue() {
  {
    MutexLock lock(mu_);
    stopping_ = true;
    timers_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

bool SerialQueue::is_current() const { return std::this_thread::get_id() == thread_id_; }

void SerialQueue::async(std::function<void()> task) {
  {
    MutexLock lock(mu_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
}

// Must not be called from the queue's own thread: the task could start only after the caller
// returned, so the wait would never end.
void SerialQueue::sync(const std::function<void()>& task) {
  Mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;
  async([&] {
    task();
    MutexLock lock(done_mu);
    done = true;
    // Signalled with the lock held, because done_cv lives on the caller's stack and may be gone
    // once the caller sees `done`.
    done_cv.notify_all();
  });
  MutexLock lock(done_mu);
  lock.wait(done_cv, [&] { return done; });
}

SerialQueue::TimerId SerialQueue::add_timer(Clock::Duration first_deadline, Clock::Duration period,
                                            std::function<void()> handler) {
  TimerId id;
  {
    MutexLock lock(mu_);
    id = next_timer_++;
    timers_.push_back(Timer{id, first_deadline, period, std::move(handler)});
    ++timer_epoch_;
  }
  changed_.notify_all();
  return id;
}

void SerialQueue::cancel_timer(TimerId id) {
  {
    MutexLock lock(mu_);
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
    ++timer_epoch_;
  }
  changed_.notify_all();
}

void SerialQueue::run() {
  // Taken only once the constructor has stored thread_id_.
  MutexLock lock(mu_);
  for (;;) {
    // A due timer first: its handler runs as a task, and the timer moves on by its period.
    auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
      return a.deadline < b.deadline;
    });
    if (due != timers_.end() && due->deadline <= clock_.now()) {
      // Counts from the old deadline, not from now, so missed periods are caught up: deadline 100,
      // period 10 and time 125 give three runs in a row, then 130.
      due->deadline += due->period;
      // A copy, since the handler may cancel its own timer and erase the entry.
      std::function<void()> handler = due->handler;
      lock.unlock();
      handler();
      handler = nullptr;
      lock.lock();
      continue;
    }
    if (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_) return;
    const std::uint64_t epoch = timer_epoch_;
    // Also wakes for a timer added or cancelled meanwhile.
    auto ready = [this, epoch]() REQUIRES(mu_) {
      return !tasks_.empty() || stopping_ || timer_epoch_ != epoch;
    };
    if (due == timers_.end()) {
      lock.wait(changed_, ready);
    } else {
      clock_.wait_until(lock, changed_, due->deadline, ready, false);
    }
  }
}

}  // namespace corvane::meeting_audio
