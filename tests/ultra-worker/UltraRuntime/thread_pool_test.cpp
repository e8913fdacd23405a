// The compute pool: every task of every loop runs once, and no task waits on a worker's share.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "../../support/eventually.hpp"
#include "UltraRuntime/ThreadPool.hpp"

namespace corvane::ultra_runtime {
namespace {

TEST(ThreadPool, EveryTaskOfEveryLoopRunsOnceOnAWorkerOfThePool) {
  // Task counts below, at and around the pool's size (the shares' boundaries), and loops back to
  // back, so that workers still in one loop meet the next.
  for (int threads : {1, 2, 3, 8}) {
    ThreadPool pool(threads);
    ASSERT_EQ(pool.size(), threads);
    for (int tasks : {0, 1, 2, threads - 1, threads, threads + 1, 3 * threads + 2, 1000}) {
      for (int loop = 0; loop < 50; ++loop) {
        auto runs = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(tasks) + 1);
        std::atomic<int> bad_worker{-1};
        pool.run(tasks, [&](int task, int worker) {
          runs[static_cast<std::size_t>(task)].fetch_add(1);
          if (worker < 0 || worker >= threads) bad_worker = worker;
        });
        for (int t = 0; t < tasks; ++t) {
          ASSERT_EQ(runs[static_cast<std::size_t>(t)].load(), 1)
              << "task " << t << " of " << tasks << " on " << threads << " threads, loop " << loop;
        }
        ASSERT_EQ(bad_worker.load(), -1) << tasks << " tasks on " << threads << " threads";
      }
    }
  }
}

TEST(ThreadPool, ATaskThatWaitsForTheLoopsOthersLetsOtherWorkersTakeItsShare) {
  // Task 0 opens the first share; while it waits, the rest of that share (and of every other)
  // must be claimed by whichever worker is free.
  for (int threads : {2, 3, 4}) {
    ThreadPool pool(threads);
    const int tasks = 3 * threads;
    std::atomic<int> others{0};
    int seen = 0;
    pool.run(tasks, [&](int task, int) {
      if (task != 0) {
        others.fetch_add(1);
        return;
      }
      testing::eventually([&] { return others.load() == tasks - 1; });
      seen = others.load();
    });
    EXPECT_EQ(seen, tasks - 1) << "of the other tasks only these ran while task 0 waited, on "
                               << threads << " threads";
  }
}

}  // namespace
}  // namespace corvane::ultra_runtime
