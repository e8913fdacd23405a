#include "ThreadPool.hpp"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <string>

namespace corvane::ultra_runtime {
namespace {

// How long a worker polls for the next loop before it sleeps. An inference's loops follow each
// other within tens of microseconds, but a sleeping worker's wake-up costs as much, and on a
// virtual machine, where it takes an interrupt between processors through the host, several
// times that: there a 50 us poll let most workers fall asleep between two loops, and 15 threads
// ran a 10 s request slower than 8. After the last loop a worker polls this long once.
constexpr auto kSpinTime = std::chrono::microseconds(300);
// How long the caller polls for the last tasks of a loop before it sleeps until they are done.
// An integer product's task runs for up to a few hundred microseconds, so a wait longer than
// this means a thread that holds one was descheduled: polling then only takes a processor from
// it or from other programs.
constexpr auto kFinishSpinTime = std::chrono::microseconds(100);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

int ThreadPool::available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

ThreadPool::ThreadPool(int threads) : shares_(new Share[static_cast<std::size_t>(threads)]) {
  for (int i = 1; i < threads; ++i) {
    workers_.emplace_back([this, i](std::stop_token stop) { worker_loop(stop, i); });
    const std::string name = "ultra-compute" + std::to_string(i);
    pthread_setname_np(workers_.back().native_handle(), name.substr(0, 15).c_str());
  }
}

ThreadPool::~ThreadPool() {
  for (auto& worker : workers_) worker.request_stop();
  generation_.fetch_add(1, std::memory_order_seq_cst);
  generation_.notify_all();
  workers_.clear();
}

int ThreadPool::share_begin(int share, int tasks) const {
  return static_cast<int>(static_cast<std::int64_t>(share) * tasks / size());
}

// Claims and runs tasks of loop `generation` until none is left, its own share first. A claim
// succeeds only while the share's counter still carries this generation, and the function and
// task count read before it belong to that same loop: a new loop first moves every counter to its
// own generation, then publishes its function. So a worker that wakes late can never run a task of
// a loop that has ended.
void ThreadPool::work(std::uint32_t generation, int worker) {
  const auto* job = job_.load(std::memory_order_acquire);
  const int tasks = tasks_.load(std::memory_order_acquire);
  const int shares = size();
  for (int i = 0; i < shares; ++i) {
    const int share = (worker + i) % shares;
    const int end = share_begin(share + 1, tasks);
    std::atomic<std::uint64_t>& counter = shares_[static_cast<std::size_t>(share)].next;
    std::uint64_t next = counter.load(std::memory_order_acquire);
    while ((next >> 32) == generation && static_cast<int>(next & 0xffffffffu) < end) {
      if (counter.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
        (*job)(static_cast<int>(next & 0xffffffffu), worker);
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == tasks) done_.notify_one();
        next = counter.load(std::memory_order_acquire);
      }
    }
  }
}

void ThreadPool::worker_loop(std::stop_token stop, int worker) {
  std::uint32_t seen = 0;
  while (true) {
    std::uint32_t current = generation_.load(std::memory_order_acquire);
    if (current == seen) {
      const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
      for (int spin = 1; current == seen; ++spin) {
        cpu_relax();
        current = generation_.load(std::memory_order_acquire);
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > deadline) break;
      }
    }
    while (current == seen) {
      generation_.wait(seen, std::memory_order_acquire);
      current = generation_.load(std::memory_order_acquire);
    }
    seen = current;
    if (stop.stop_requested()) return;
    work(current, worker);
  }
}

void ThreadPool::run(int tasks, const std::function<void(int, int)>& fn) {
  if (tasks <= 0) return;
  if (workers_.empty() || tasks == 1) {
    for (int t = 0; t < tasks; ++t) fn(t, 0);
    return;
  }
  const std::uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
  for (int share = 0; share < size(); ++share) {
    shares_[static_cast<std::size_t>(share)].next.store(
        static_cast<std::uint64_t>(generation) << 32 |
            static_cast<std::uint32_t>(share_begin(share, tasks)),
        std::memory_order_seq_cst);
  }
  done_.store(0, std::memory_order_relaxed);
  job_.store(&fn, std::memory_order_release);
  tasks_.store(tasks, std::memory_order_release);
  generation_.store(generation, std::memory_order_release);
  generation_.notify_all();
  work(generation, 0);
  int done = done_.load(std::memory_order_acquire);
  if (done >= tasks) return;
  const auto deadline = std::chrono::steady_clock::now() + kFinishSpinTime;
  for (int spin = 1; done < tasks; ++spin) {
    cpu_relax();
    done = done_.load(std::memory_order_acquire);
    if (spin % 64 == 0 && std::chrono::steady_clock::now() > deadline) break;
  }
  while (done < tasks) {
    done_.wait(done, std::memory_order_acquire);
    done = done_.load(std::memory_order_acquire);
  }
}

}  // namespace corvane::ultra_runtime
