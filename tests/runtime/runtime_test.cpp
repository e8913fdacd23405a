/*
 * Exercises a runtime with two sets of threads: workers that run short tasks, and a pool for parts
 * that may block. A blocking part runs on the pool and its result then goes to a continuation on a
 * worker. The tests synchronise through promises and latches instead of sleeping, so a runtime
 * that loses work shows up as a test that hangs.
 */
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "base/threads.hpp"

namespace corvane::runtime {
namespace {

// One worker makes the name "t-rt-1" certain for both the task and the continuation. The pool has
// two threads and either may take the body, hence the two accepted names.
TEST(Runtime, TasksAndBlockingPartsRunOnTheirOwnNamedThreads) {
  Runtime rt({.name_prefix = "t", .workers = 1, .blocking_threads = 2});
  std::promise<std::string> task_thread, body_thread, then_thread;
  ASSERT_TRUE(rt.spawn([&] { task_thread.set_value(threads::current_thread_name()); }));
  ASSERT_TRUE(rt.spawn_blocking([&] { body_thread.set_value(threads::current_thread_name()); },
                                [&](JoinResult<void> r) {
                                  EXPECT_TRUE(r.has_value());
                                  then_thread.set_value(threads::current_thread_name());
                                }));
  EXPECT_EQ(task_thread.get_future().get(), "t-rt-1");
  const std::string body = body_thread.get_future().get();
  EXPECT_TRUE(body == "t-pool-1" || body == "t-pool-2") << body;
  EXPECT_EQ(then_thread.get_future().get(), "t-rt-1");
}

// The unique_ptr shows that a result which can only be moved reaches the continuation. An
// exception in the body arrives as a JoinResult without a value.
TEST(Runtime, ContinuationReceivesTheValueOrPanicked) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  std::promise<JoinResult<std::unique_ptr<int>>> ok;
  std::promise<JoinResult<int>> thrown;
  rt.spawn_blocking([] { return std::make_unique<int>(7); },
                    [&](JoinResult<std::unique_ptr<int>> r) { ok.set_value(std::move(r)); });
  // The return type is spelled out because a lambda that only throws would deduce void, and the
  // continuation takes a JoinResult<int>.
  rt.spawn_blocking([]() -> int { throw std::runtime_error("boom"); },
                    [&](JoinResult<int> r) { thrown.set_value(std::move(r)); });
  auto value = ok.get_future().get();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(**value, 7);
  EXPECT_FALSE(thrown.get_future().get().has_value());
  // The pool's one thread survived the exception.
  std::promise<int> after;
  rt.spawn_blocking([] { return 3; }, [&](JoinResult<int> r) { after.set_value(*r); });
  EXPECT_EQ(after.get_future().get(), 3);
}

TEST(Runtime, AWaitingBlockingPartDoesNotHoldTheWorker) {
  // One worker: if the blocking part held it, the task that opens the latch could never run.
  Runtime rt({.workers = 1, .blocking_threads = 1});
  std::latch opened(1);
  std::promise<void> done;
  rt.spawn_blocking([&] { opened.wait(); }, [&](JoinResult<void>) { done.set_value(); });
  rt.spawn([&] { opened.count_down(); });
  // Returns only after the worker has run the latch task and then the continuation, which proves
  // that it was free while the body waited.
  done.get_future().get();
}

TEST(Runtime, AThrowingTaskLeavesTheWorkerRunning) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  rt.spawn([] { throw std::runtime_error("task failure"); });
  // Throws an int, which a handler for std::exception alone would let through.
  rt.spawn_blocking(Task([] { throw 5; }));
  std::promise<void> later;
  rt.spawn([&] { later.set_value(); });
  later.get_future().get();
}

TEST(Runtime, ShutdownFinishesQueuedWorkAndWhatItSubmitsThenRefusesNewWork) {
  std::atomic<int> finished{0};
  std::atomic<bool> chained{false};
  auto rt = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .blocking_threads = 2});
  // Keeps the pool's two threads and one of the two workers waiting, so that shutdown starts with
  // most of the fifty bodies still queued. The other worker stays free for the tasks spawned
  // below.
  std::latch hold(1);
  for (int i = 0; i < 50; ++i) {
    rt->spawn_blocking(
        [&] {
          hold.wait();
          return 1;
        },
        [&](JoinResult<int> r) { finished += *r; });
  }
  Runtime* raw = rt.get();
  rt->spawn([&, raw] {
    hold.wait();
    // Work submitted from inside during the drain is still accepted and run.
    raw->spawn_blocking([&] { chained = true; }, [](JoinResult<void>) {});
  });
  std::thread closer([&] { rt->shutdown(); });
  // Work from outside is accepted until closing begins; after that it is refused and destroyed
  // unrun. Everything accepted still runs.
  std::atomic<int> accepted_runs{0};
  int accepted = 0;
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> alive = witness;
  // Spawns until the closer thread has begun the shutdown and spawn returns false. Each round
  // moves the witness into the task, and alive follows the newest one, so after the loop it refers
  // to the refused task. Its expiry shows that the refused closure was destroyed.
  while (rt->spawn([&accepted_runs, w = std::move(witness)] { ++accepted_runs; })) {
    ++accepted;
    witness = std::make_shared<int>(0);
    alive = witness;
  }
  EXPECT_TRUE(alive.expired());
  // Opened only after a refusal has been seen, so the held work finishes during the drain and the
  // chained call is made while outside work is already turned away.
  hold.count_down();
  closer.join();
  EXPECT_EQ(finished.load(), 50);
  EXPECT_TRUE(chained.load());
  EXPECT_EQ(accepted_runs.load(), accepted);
  EXPECT_FALSE(rt->spawn([] {}));
  // A second shutdown must simply return.
  rt->shutdown();
}

TEST(Runtime, ManyTasksFromManyThreadsAllRunOnce) {
  Runtime rt({.workers = 3, .blocking_threads = 4});
  constexpr int kPerThread = 500;
  std::atomic<int> runs{0};
  // One count for each of the 4 * 500 = 2000 continuations. Each adds to runs before counting
  // down, so the total is complete once the wait ends.
  std::latch all(4 * kPerThread);
  std::vector<std::jthread> submitters;
  for (int t = 0; t < 4; ++t) {
    submitters.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        rt.spawn_blocking([] { return 1; },
                          [&](JoinResult<int> r) {
                            runs += *r;
                            all.count_down();
                          });
      }
    });
  }
  // Destroying the jthreads joins them, so every submission has been made before the wait.
  submitters.clear();
  all.wait();
  EXPECT_EQ(runs.load(), 4 * kPerThread);
}

}  // namespace
}  // namespace corvane::runtime
