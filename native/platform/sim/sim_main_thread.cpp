/*
 * Routes run_and_wait, posted tasks and timers through run_as_main, which makes whichever thread
 * runs the task count as the main one meanwhile.
 */
#include "platform/sim/sim_main_thread.hpp"

#include <utility>

namespace corvane::platform::sim {
namespace {

// Per thread, and a count rather than a flag: a nested run_and_wait goes from 2 back to 1, and the
// outer task still counts as main.
thread_local int main_work_depth = 0;

}  // namespace

SimMainThread::SimMainThread(VirtualClock& clock)
    : clock_(clock), main_id_(std::this_thread::get_id()) {}

bool SimMainThread::is_current() {
  return std::this_thread::get_id() == main_id_ || main_work_depth > 0;
}

void SimMainThread::run_as_main(const std::function<void()>& task) {
  // Recursive, so a task may itself call run_and_wait.
  std::lock_guard<std::recursive_mutex> lock(main_work_);
  ++main_work_depth;
  task();
  --main_work_depth;
}

void SimMainThread::run_and_wait(const std::function<void()>& task) { run_as_main(task); }

void SimMainThread::post(std::function<void()> task) {
  clock_.add_alarm(clock_.now(), [this, task = std::move(task)] { run_as_main(task); });
}

MainThread::TimerId SimMainThread::start_timer(std::chrono::nanoseconds delay,
                                               std::function<void()> task) {
  TimerId id;
  {
    // The id is pending before its alarm exists, since an alarm that finds no id does nothing.
    MutexLock lock(mu_);
    id = next_id_++;
    pending_.insert(id);
  }
  clock_.add_alarm(clock_.now() + delay, [this, id, task = std::move(task)] {
    run_as_main([&] {
      {
        MutexLock lock(mu_);
        // Cancelling only removes the id; the alarm still fires and stops here.
        if (pending_.erase(id) == 0) return;
      }
      task();
    });
  });
  return id;
}

void SimMainThread::cancel_timer(TimerId id) {
  MutexLock lock(mu_);
  pending_.erase(id);
}

std::size_t SimMainThread::pending_timers() {
  MutexLock lock(mu_);
  return pending_.size();
}

void SimBackgroundQueue::run_after(std::chrono::nanoseconds delay, std::function<void()> task) {
  clock_.add_alarm(clock_.now() + delay, std::move(task));
}

}  // namespace corvane::platform::sim
