// The application's async runtime: a few named worker threads for short tasks and a blocking
// pool of named threads for work that may wait (database, devices, the speech worker, the
// network).
//
// Asynchronous commands run as tasks on the workers; a task that must block hands that part to
// the pool with `spawn_blocking` and names a continuation, which runs on a worker once the
// blocking part has ended, so a worker thread is never held by a wait. A blocking part that
// throws does not take the pool down: its continuation receives `Panicked` instead of a value.
//
// Both thread sets are fixed at construction. Work runs in submission order per set, on whichever
// thread of the set is free. `shutdown` is graceful: new work from outside the runtime is refused
// from then on, work already queued (and whatever it submits in turn) still runs, and the call
// returns when every thread has ended. All functions are safe to call from any thread, except that
// `shutdown` (and the destructor) must not be called from a thread of the runtime itself. Not
// copyable.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "base/mutex.hpp"
#include "runtime/task.hpp"

namespace corvane::runtime {

// The join error of a blocking part that ended by throwing.
struct Panicked {};

template <class T>
using JoinResult = expected<T, Panicked>;

struct RuntimeOptions {
  // Threads named "<prefix>-rt-N" run tasks, "<prefix>-pool-N" run blocking parts (N from 1).
  std::string name_prefix = "corvane";
  std::size_t workers = 2;
  // Enough for every long blocking command (model download, dictation, meeting stop) to wait
  // at the same time with room left for short ones.
  std::size_t blocking_threads = 16;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Shuts down (see above).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues `task` for a worker thread. False when the runtime refuses new work (shutdown has
  // begun and the caller is not one of its threads); the task is then destroyed unrun. A task that
  // throws is reported on standard error and otherwise ignored.
  bool spawn(Task task);

  // Queues `body` for the blocking pool; false (nothing run) as for spawn. Exceptions as for spawn.
  bool spawn_blocking(Task body);

  // Runs `body()` on the blocking pool, then `then(JoinResult<R>)` on a worker thread, where R is
  // body's result type (void allowed). False (neither run, both destroyed) as for spawn.
  template <class Body, class Then>
  bool spawn_blocking(Body body, Then then);

  // Graceful shutdown (see above). Calling it again, or after it returned, does nothing.
  void shutdown();

  // True on a thread of this runtime.
  bool is_runtime_thread() const;

  std::size_t worker_count() const { return workers_.size(); }
  std::size_t blocking_thread_count() const { return blocking_.size(); }

 private:
  enum class Lane { worker, blocking };
  bool submit(Lane lane, Task task);
  void run_thread(Lane lane);

  Mutex mu_;
  std::condition_variable worker_cv_;
  std::condition_variable blocking_cv_;
  std::deque<Task> worker_queue_ GUARDED_BY(mu_);
  std::deque<Task> blocking_queue_ GUARDED_BY(mu_);
  // Queued plus running items of both lanes: the runtime is idle when it is zero.
  std::size_t outstanding_ GUARDED_BY(mu_) = 0;
  bool closing_ GUARDED_BY(mu_) = false;
  // Lets one caller of shutdown join the threads while a second waits for it.
  Mutex shutdown_mu_;
  std::vector<std::jthread> workers_;
  std::vector<std::jthread> blocking_;
};

template <class Body, class Then>
bool Runtime::spawn_blocking(Body body, Then then) {
  using R = std::invoke_result_t<Body&>;
  return submit(
      Lane::blocking, Task([this, body = std::move(body), then = std::move(then)]() mutable {
        JoinResult<R> result = unexpected(Panicked{});
        try {
          if constexpr (std::is_void_v<R>) {
            body();
            result = JoinResult<R>();
          } else {
            result = JoinResult<R>(body());
          }
        } catch (...) {
          result = unexpected(Panicked{});
        }
        // Accepted even while shutting down: this thread is one of the runtime's.
        submit(Lane::worker, Task([then = std::move(then), result = std::move(result)]() mutable {
                 then(std::move(result));
               }));
      }));
}

}  // namespace corvane::runtime
