// A fixed pool of compute threads for the runtime's parallel loops.
//
// `run(tasks, fn)` calls fn(task, worker) once for every task in [0, tasks) and returns when all
// calls have returned; the calling thread takes part as worker 0, so worker indices run from 0
// to size() - 1 and a caller can keep per-worker scratch space. The tasks are dealt out in
// size() shares of consecutive tasks, share w first to worker w, and claimed one by one from a
// counter per share tagged with the loop's generation; a worker whose share is done claims from
// the others in turn. So `run` waits only for tasks, never for a worker that is still asleep or
// descheduled when the work is gone: on a busy machine a loop costs what its tasks cost. And on
// a quiet one, loops of the same task count give each worker the same tasks every time: a
// decoder's products, which read the same weights at every step, find each worker's share of
// them still in that worker's caches. Workers poll briefly after a loop, so that the many short
// loops of one inference do not pay for a sleep and wake-up each, then sleep until the next loop.
// The caller, once no task is left to claim, polls as briefly for the last ones to finish and then
// sleeps until the thread that finishes the last one wakes it: a thread descheduled in the middle
// of a task costs the caller no processor time while it waits.
//
// `run` must be called from one thread at a time (the model's owner) and must not be called from
// inside a task; fn must not throw. Not copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace corvane::ultra_runtime {

class ThreadPool {
 public:
  // `threads` is the total count including the caller; at least 1.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }

  void run(int tasks, const std::function<void(int task, int worker)>& fn);

  // The number of processors this process may run on (its affinity mask), at least 1.
  static int available_processors();

 private:
  void worker_loop(std::stop_token stop, int worker);
  void work(std::uint32_t generation, int worker);

  std::vector<std::jthread> workers_;
  // Share s of a loop of `tasks` tasks: tasks [share_begin(s, tasks), share_begin(s + 1, tasks)).
  int share_begin(int share, int tasks) const;

  // The current loop: its function and task count, and per share the next task to claim in the
  // low half of `next` with the loop's generation in the high half.
  struct alignas(64) Share {
    std::atomic<std::uint64_t> next{0};
  };
  std::atomic<const std::function<void(int, int)>*> job_{nullptr};
  std::atomic<int> tasks_{0};
  std::unique_ptr<Share[]> shares_;
  std::atomic<int> done_{0};
  std::atomic<std::uint32_t> generation_{0};
};

}  // namespace corvane::ultra_runtime
