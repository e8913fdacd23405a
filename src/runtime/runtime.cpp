/*
 * Two sets of threads each run the same loop over their own queue; both queues share one mutex,
 * one closing flag and one count of unfinished work. Submitting adds to the count under the lock,
 * and a thread takes an item off only after its task has ended, so work that a task submits is
 * counted before the task itself leaves. Shutdown sets the flag and joins; the threads leave once
 * the count is zero.
 */
#include "runtime/runtime.hpp"

#include <cassert>
#include <cstdio>

#include "base/threads.hpp"

namespace corvane::runtime {
namespace {

// The runtime whose thread this is, if any.
thread_local const Runtime* t_current_runtime = nullptr;

}  // namespace

// A count of zero becomes one, since a lane without threads would leave its tasks queued and
// shutdown waiting for them.
Runtime::Runtime(RuntimeOptions options) {
  const std::size_t workers = options.workers == 0 ? 1 : options.workers;
  const std::size_t blocking = options.blocking_threads == 0 ? 1 : options.blocking_threads;
  workers_.reserve(workers);
  blocking_.reserve(blocking);
  for (std::size_t i = 1; i <= workers; ++i) {
    workers_.push_back(threads::start_named_thread(options.name_prefix + "-rt-" + std::to_string(i),
                                                   [this] { run_thread(Lane::worker); }));
  }
  for (std::size_t i = 1; i <= blocking; ++i) {
    blocking_.push_back(
        threads::start_named_thread(options.name_prefix + "-pool-" + std::to_string(i),
                                    [this] { run_thread(Lane::blocking); }));
  }
}

Runtime::~Runtime() { shutdown(); }

bool Runtime::is_runtime_thread() const { return t_current_runtime == this; }

bool Runtime::spawn(Task task) { return submit(Lane::worker, std::move(task)); }

bool Runtime::spawn_blocking(Task body) { return submit(Lane::blocking, std::move(body)); }

bool Runtime::submit(Lane lane, Task task) {
  {
    MutexLock lock(mu_);
    // While closing, only the runtime's own threads may add work: it belongs to work already
    // accepted, and outstanding_ cannot be zero while one of them runs.
    if (closing_ && !is_runtime_thread()) return false;
    (lane == Lane::worker ? worker_queue_ : blocking_queue_).push_back(std::move(task));
    ++outstanding_;
  }
  (lane == Lane::worker ? worker_cv_ : blocking_cv_).notify_one();
  return true;
}

void Runtime::run_thread(Lane lane) {
  t_current_runtime = this;
  auto& queue = lane == Lane::worker ? worker_queue_ : blocking_queue_;
  auto& cv = lane == Lane::worker ? worker_cv_ : blocking_cv_;
  MutexLock lock(mu_);
  for (;;) {
    lock.wait(cv,
              [&]() REQUIRES(mu_) { return !queue.empty() || (closing_ && outstanding_ == 0); });
    if (queue.empty()) break;
    Task task = std::move(queue.front());
    queue.pop_front();
    // The task runs unlocked because it may submit work, which takes mu_ itself.
    lock.unlock();
    try {
      task();
    } catch (...) {
      std::fputs("[runtime] a task ended with an exception\n", stderr);
    }
    lock.lock();
    // For a blocking part and its continuation the count goes 1, 2, 1, 0. Only reaching zero while
    // closing wakes the sleepers of both lanes, so that they can leave.
    if (--outstanding_ == 0 && closing_) {
      worker_cv_.notify_all();
      blocking_cv_.notify_all();
    }
  }
}

void Runtime::shutdown() {
  assert(!is_runtime_thread());
  MutexLock once(shutdown_mu_);
  {
    // mu_ is released before the joins, as the threads need it to finish.
    MutexLock lock(mu_);
    closing_ = true;
  }
  worker_cv_.notify_all();
  blocking_cv_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  for (auto& t : blocking_) {
    if (t.joinable()) t.join();
  }
}

}  // namespace corvane::runtime
