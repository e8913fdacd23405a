// The real background queue: tasks run off the calling thread, in the order of their times, and
// tasks still waiting at destruction are dropped.
#include "platform/linux/timer_background_queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../../support/eventually.hpp"
#include "base/mutex.hpp"
#include "base/threads.hpp"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(TimerBackgroundQueue, RunsTasksInTheOrderOfTheirTimes) {
  TimerBackgroundQueue queue;
  Mutex mu;
  std::vector<std::string> ran;
  std::promise<void> done;
  auto note = [&](std::string what) {
    MutexLock lock(mu);
    // The thread's name is recorded with the task's, so one comparison checks both the order and
    // where each task ran.
    ran.push_back(std::move(what) + "@" + threads::current_thread_name());
  };
  // Queued first but due last: a queue that ran tasks in order of submission would put "late" at
  // the front of `ran`.
  queue.run_after(60ms, [&] {
    note("late");
    done.set_value();
  });
  queue.run_after(0ms, [&] { note("now"); });
  queue.run_after(20ms, [&] { note("soon"); });
  // Only the 60ms task fulfils the promise, after its own note, so by then the 0ms and 20ms tasks
  // should have noted theirs.
  ASSERT_EQ(done.get_future().wait_for(testing::kPatience), std::future_status::ready);
  MutexLock lock(mu);
  EXPECT_EQ(ran, (std::vector<std::string>{"now@corvane-delayed", "soon@corvane-delayed",
                                           "late@corvane-delayed"}));
}

TEST(TimerBackgroundQueue, DropsWaitingTasksWhenDestroyed) {
  auto held = std::make_shared<int>(1);
  bool ran = false;
  {
    TimerBackgroundQueue queue;
    // The closure's copy of `held` raises the count to 2, and an hour's delay cannot run out
    // before the scope ends.
    queue.run_after(1h, [held, &ran] { ran = true; });
  }
  EXPECT_FALSE(ran);
  // A count back at 1 shows the waiting closure was destroyed with its captures, not merely left
  // unrun.
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace corvane::platform
