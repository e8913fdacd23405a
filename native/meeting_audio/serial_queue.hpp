// A serial queue of work on a thread of its own, with repeating timers on a Clock: the meeting
// audio session's queues and its health timer.
//
// Tasks run one at a time in the order they were queued; a task is destroyed before the next one
// starts, so when sync() returns every task queued before it has run and released what it
// captured. A timer's handler runs on the queue like a task; a timer that is due runs before the
// waiting tasks. Timers follow the queue's Clock: with a VirtualClock they fire when a driving
// thread (or advance_to) moves the clock past their deadline.
//
// Threads: every method may be called from any thread, except sync() from the queue's own thread
// (it would wait for itself). Not copyable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/mutex.hpp"

namespace corvane::meeting_audio {

class SerialQueue {
 public:
  using TimerId = std::uint64_t;

  SerialQueue(std::string name, Clock& clock);
  // Runs the tasks still queued, then ends the thread. Must not run on the queue's own thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> task);
  // Runs `task` on the queue and waits until it has run. Requires !is_current().
  void sync(const std::function<void()>& task);
  // Whether the calling thread is the queue's.
  bool is_current() const;

  // A timer whose handler runs first at `first_deadline` and then every `period` after its last
  // deadline. Answers an id for cancel_timer.
  TimerId add_timer(Clock::Duration first_deadline, Clock::Duration period,
                    std::function<void()> handler);
  // After it returns the handler is not started again (one running on another thread may end).
  void cancel_timer(TimerId id);

 private:
  struct Timer {
    TimerId id;
    Clock::Duration deadline;
    Clock::Duration period;
    std::function<void()> handler;
  };
  void run() EXCLUDES(mu_);

  Clock& clock_;
  Mutex mu_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mu_);
  std::vector<Timer> timers_ GUARDED_BY(mu_);
  TimerId next_timer_ GUARDED_BY(mu_) = 1;
  // Moves on with every added or cancelled timer, so a waiting queue looks at its timers again.
  std::uint64_t timer_epoch_ GUARDED_BY(mu_) = 0;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::thread::id thread_id_;
  std::jthread thread_;
};

}  // namespace corvane::meeting_audio
