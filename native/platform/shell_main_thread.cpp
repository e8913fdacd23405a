/*
 * Runs work on the shell's loop, either waiting for it, just posting it, or posting it after a
 * delay. Waiting relies on a guard owned by the posted closure, whose destruction signals
 * completion even if the task never ran. Timers pass from the delay queue to the loop and run only
 * if their id is still in the shared pending set when they arrive.
 */
#include "platform/shell_main_thread.hpp"

#include <condition_variable>
#include <utility>

namespace corvane::platform {
namespace {

// Marks the wait done when the posted task has run, or when the shell dropped it unrun.
struct Completion {
  Mutex mutex;
  std::condition_variable done_changed;
  bool done GUARDED_BY(mutex) = false;

  void finish() {
    {
      // Setting the flag under the mutex keeps a waiter from missing the notification between
      // testing it and going to sleep.
      MutexLock lock(mutex);
      done = true;
    }
    done_changed.notify_all();
  }
};

// Signals from its destructor. It is not copyable because the death of any copy would end the wait
// early.
class FinishOnDrop {
 public:
  explicit FinishOnDrop(std::shared_ptr<Completion> completion)
      : completion_(std::move(completion)) {}
  FinishOnDrop(const FinishOnDrop&) = delete;
  FinishOnDrop& operator=(const FinishOnDrop&) = delete;
  ~FinishOnDrop() { completion_->finish(); }

 private:
  std::shared_ptr<Completion> completion_;
};

}  // namespace

ShellMainThread::ShellMainThread(AppLoop& loop, BackgroundQueue& delays)
    : loop_(loop), delays_(delays) {}

bool ShellMainThread::is_current() { return loop_.is_main_thread(); }

void ShellMainThread::run_and_wait(const std::function<void()>& task) {
  // Posting and then waiting on the main thread would block the very loop that has to run the
  // task.
  if (loop_.is_main_thread()) {
    task();
    return;
  }
  auto completion = std::make_shared<Completion>();
  // Held by shared_ptr because std::function requires a copyable closure.
  auto guard = std::make_shared<FinishOnDrop>(completion);
  // The task runs while the caller waits, so borrowing it is safe.
  const std::function<void()>* borrowed = &task;
  // The guard is moved in so that this frame keeps no reference; one left here would stop the
  // completion from being signalled while the caller waits.
  bool posted = loop_.post([guard = std::move(guard), borrowed]() mutable {
    (*borrowed)();
    // Wakes the caller now, even if the loop keeps the closure longer. The borrowed task must not
    // be touched after this.
    guard.reset();
  });
  if (!posted) return;
  MutexLock lock(completion->mutex);
  lock.wait(completion->done_changed,
            [&]() REQUIRES(completion->mutex) { return completion->done; });
}

void ShellMainThread::post(std::function<void()> task) { loop_.post(std::move(task)); }

MainThread::TimerId ShellMainThread::start_timer(std::chrono::nanoseconds delay,
                                                 std::function<void()> task) {
  TimerId id;
  {
    MutexLock lock(timers_->mutex);
    id = timers_->next++;
    // Registered before the delay starts, so even a zero delay finds its id.
    timers_->pending.insert(id);
  }
  AppLoop* loop = &loop_;
  delays_.run_after(delay, [loop, timers = timers_, id, task = std::move(task)]() mutable {
    loop->post([timers, id, task = std::move(task)] {
      // On the main thread: a cancel that came first wins.
      {
        MutexLock lock(timers->mutex);
        // Erasing both tests and consumes the id, so a cancel after this point does nothing.
        if (timers->pending.erase(id) == 0) return;
      }
      task();
    });
  });
  return id;
}

void ShellMainThread::cancel_timer(TimerId id) {
  MutexLock lock(timers_->mutex);
  // Only the id is removed; the queued closure still arrives and then returns without running its
  // task.
  timers_->pending.erase(id);
}

}  // namespace corvane::platform
