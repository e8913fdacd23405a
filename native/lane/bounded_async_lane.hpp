// A runner that turns one slow, cancellable operation into a blocking call with a time limit.
//
// The native layer answers the core through synchronous C functions, while the work behind some
// of them (on-device correction, the speech transcriber, meeting summaries) takes long and can
// hang. A lane starts such an operation on a task of its own, blocks the caller until the result
// arrives or the time limit passes, and lets any other thread cancel the wait. A lane runs at most
// one operation at a time and never queues:
//   - a `run` while an operation is in flight is refused at once (nothing is started);
//   - after a time-out or a cancel the caller gets nothing, and the lane stays busy until the
//     abandoned operation itself has returned (so a hanging platform call is never doubled up);
//   - the first completion wins: a result delivered after the deadline but before the caller
//     gave up is still returned; once the caller gave up, a late result is dropped.
// Cancellation is cooperative: the operation is handed a stop token that a cancel or time-out
// requests, and it still has to return by itself.
//
// The operation's captures are destroyed on the task before the caller is woken, so whatever they
// own (a recogniser, say) is torn down while its owner still waits. The lane owns the thread of
// its task: a new run joins the thread of the previous one (which has returned by then), and
// destroying the lane cancels the operation in flight and waits for it to return.
//
// Each kind of operation keeps one lane for the life of the process (a function-local static at
// its call site), with its time limit a constant of that call site. All methods are safe to call
// from any thread; `cancel` never blocks beyond a short lock. Not copyable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "base/mutex.hpp"

namespace corvane::lane {

template <class T>
class BoundedAsyncLane {
 public:
  // Produces the operation's result. It runs on a thread of its own (nothing of the caller's
  // thread is inherited), must not throw, and should return soon after `stop` is requested.
  using Operation = std::function<T(std::stop_token stop)>;

  BoundedAsyncLane() : shared_(std::make_shared<Shared>()) {}
  BoundedAsyncLane(const BoundedAsyncLane&) = delete;
  BoundedAsyncLane& operator=(const BoundedAsyncLane&) = delete;
  ~BoundedAsyncLane() {
    cancel();
    MutexLock lock(task_mutex_);
    if (task_.joinable()) task_.join();
  }

  // Runs `operation` and waits for at most `time_limit_seconds` (a negative or NaN limit counts
  // as 0). Answers its result, or nothing when the lane was busy (then the operation is never
  // started), the time limit passed first, or the run was cancelled; these three are not told
  // apart. Blocks the calling thread.
  std::optional<T> run(double time_limit_seconds, Operation operation) {
    auto execution = std::make_shared<Execution>();
    {
      MutexLock lock(shared_->mutex);
      if (shared_->active) return std::nullopt;
      shared_->active = execution;
    }
    if (!start_task(execution, std::move(operation))) {
      MutexLock lock(shared_->mutex);
      shared_->active.reset();
      return std::nullopt;
    }

    const auto deadline = std::chrono::steady_clock::now() + limit_of(time_limit_seconds);
    {
      MutexLock lock(execution->mutex);
      if (lock.wait_until(execution->done, deadline,
                          [&]() REQUIRES(execution->mutex) { return execution->completed; })) {
        return execution->value;
      }
    }
    execution->cancel();
    MutexLock lock(execution->mutex);
    return execution->value;
  }

  // Cancels the operation in flight, if any: its caller returns nothing at once, and the lane
  // stays busy until the operation returns. No effect on an idle lane.
  void cancel() {
    std::shared_ptr<Execution> execution;
    {
      MutexLock lock(shared_->mutex);
      execution = shared_->active;
    }
    if (execution) execution->cancel();
  }

 private:
  // One accepted run. `completed` turns true exactly once, together with `value`; the waiting
  // caller and the task each keep the execution alive.
  struct Execution {
    Mutex mutex;
    std::condition_variable done;
    bool completed GUARDED_BY(mutex) = false;
    std::optional<T> value GUARDED_BY(mutex);
    // Exists before the task starts, so a cancel that comes before the task is never lost.
    std::stop_source stop;

    void complete(std::optional<T> result) {
      {
        MutexLock lock(mutex);
        if (completed) return;
        value = std::move(result);
        completed = true;
      }
      done.notify_all();
    }
    void cancel() {
      complete(std::nullopt);
      stop.request_stop();
    }
  };

  // Shared by the lane and its task.
  struct Shared {
    Mutex mutex;
    std::shared_ptr<Execution> active GUARDED_BY(mutex);
  };

  static std::chrono::steady_clock::duration limit_of(double seconds) {
    // Ten years stands in for "no limit" and keeps the deadline arithmetic in range.
    constexpr double kLongest = 10.0 * 365 * 24 * 3600;
    if (!(seconds > 0)) return std::chrono::steady_clock::duration::zero();
    if (seconds > kLongest) seconds = kLongest;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
  }

  bool start_task(const std::shared_ptr<Execution>& execution, Operation operation) {
    MutexLock task_lock(task_mutex_);
    // The previous task has left the lane already (this run was accepted): all it has left to
    // do is wake its own caller.
    if (task_.joinable()) task_.join();
    try {
      task_ =
          std::thread([shared = shared_, execution, operation = std::move(operation)]() mutable {
            std::optional<T> result(operation(execution->stop.get_token()));
            operation = nullptr;
            {
              MutexLock lock(shared->mutex);
              if (shared->active == execution) shared->active.reset();
            }
            execution->complete(std::move(result));
          });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  std::shared_ptr<Shared> shared_;
  Mutex task_mutex_;  // never held while waiting for a result
  std::thread task_ GUARDED_BY(task_mutex_);
};

}  // namespace corvane::lane
