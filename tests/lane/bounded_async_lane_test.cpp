#include "lane/bounded_async_lane.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "../support/eventually.hpp"
#include "base/mutex.hpp"

namespace corvane::lane {
namespace {

using namespace std::chrono_literals;

// An operation the test releases by hand; it reports when it started and whether it saw a stop
// request. Release it before the gate goes out of scope.
class Gate {
 public:
  BoundedAsyncLane<int>::Operation operation(int value) {
    return [this, value](std::stop_token stop) {
      started_.set_value();
      released_.wait();
      saw_stop_ = stop.stop_requested();
      return value;
    };
  }
  void wait_started() { started_future_.wait(); }
  void release() { release_.set_value(); }
  bool saw_stop() const { return saw_stop_; }

 private:
  std::promise<void> started_;
  std::future<void> started_future_ = started_.get_future();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> saw_stop_{false};
};

// Runs until the lane accepts again, so a test can wait for an abandoned operation to return.
template <class T>
std::optional<T> run_when_idle(BoundedAsyncLane<T>& lane, T value) {
  std::optional<T> answer;
  corvane::testing::eventually(
      [&] {
        answer = lane.run(10.0, [value](std::stop_token) { return value; });
        return answer.has_value();
      },
      corvane::testing::kPatience, 1ms);
  return answer;
}

TEST(BoundedAsyncLane, ReturnsTheResultAndAcceptsTheNextRun) {
  BoundedAsyncLane<std::string> lane;
  EXPECT_EQ(lane.run(10.0, [](std::stop_token) { return std::string("first"); }), "first");
  lane.cancel();  // after completion: nothing to cancel
  EXPECT_EQ(lane.run(10.0, [](std::stop_token) { return std::string("second"); }), "second");
}

TEST(BoundedAsyncLane, RefusesASecondRunWithoutStartingIt) {
  BoundedAsyncLane<int> lane;
  Gate gate;
  auto first = std::async(std::launch::async, [&] { return lane.run(10.0, gate.operation(1)); });
  gate.wait_started();

  std::atomic<bool> second_started{false};
  auto second = lane.run(10.0, [&](std::stop_token) {
    second_started = true;
    return 2;
  });
  EXPECT_FALSE(second.has_value());

  gate.release();
  EXPECT_EQ(first.get(), 1);
  EXPECT_FALSE(gate.saw_stop());
  EXPECT_FALSE(second_started);
}

TEST(BoundedAsyncLane, CancelOnAnIdleLaneChangesNothing) {
  BoundedAsyncLane<int> lane;
  lane.cancel();
  EXPECT_EQ(lane.run(10.0, [](std::stop_token) { return 7; }), 7);
}

TEST(BoundedAsyncLane, CancelReleasesTheCallerAndTheLaneStaysBusyUntilTheOperationReturns) {
  BoundedAsyncLane<int> lane;
  Gate gate;
  auto caller = std::async(std::launch::async, [&] { return lane.run(3600.0, gate.operation(1)); });
  gate.wait_started();

  lane.cancel();
  ASSERT_EQ(caller.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(caller.get().has_value());

  // The operation is still running: every run is refused, not queued.
  EXPECT_FALSE(lane.run(10.0, [](std::stop_token) { return 2; }).has_value());

  gate.release();
  EXPECT_EQ(run_when_idle(lane, 3), 3);
  EXPECT_TRUE(gate.saw_stop());
}

TEST(BoundedAsyncLane, CancelReachesAnOperationThatWaitsOnItsStopToken) {
  BoundedAsyncLane<int> lane;
  std::promise<void> started;
  auto caller = std::async(std::launch::async, [&] {
    return lane.run(3600.0, [&](std::stop_token stop) {
      Mutex m;
      std::condition_variable_any cv;
      MutexLock lock(m);
      started.set_value();
      cv.wait(lock, stop, [] { return false; });
      return 1;
    });
  });
  started.get_future().wait();
  lane.cancel();
  EXPECT_FALSE(caller.get().has_value());
  // The operation honoured the stop request, so the lane comes free again.
  EXPECT_EQ(run_when_idle(lane, 4), 4);
}

TEST(BoundedAsyncLane, TimeOutAnswersNothingAndRefusesRunsUntilTheOperationReturns) {
  BoundedAsyncLane<int> lane;
  Gate gate;
  // The operation ignores its stop token and hangs past the limit.
  EXPECT_FALSE(lane.run(0.05, gate.operation(1)).has_value());

  std::atomic<bool> second_started{false};
  EXPECT_FALSE(lane.run(10.0,
                        [&](std::stop_token) {
                          second_started = true;
                          return 2;
                        })
                   .has_value());
  EXPECT_FALSE(second_started);

  gate.release();
  EXPECT_EQ(run_when_idle(lane, 3), 3);
  EXPECT_TRUE(gate.saw_stop()) << "the time-out requested a stop";
}

TEST(BoundedAsyncLane, AZeroOrInvalidLimitStillStartsTheOperationButWaitsForNothing) {
  BoundedAsyncLane<int> lane;
  for (double limit : {0.0, -1.0, std::nan("")}) {
    Gate gate;
    EXPECT_FALSE(lane.run(limit, gate.operation(1)).has_value()) << limit;
    gate.wait_started();
    gate.release();
    EXPECT_EQ(run_when_idle(lane, 5), 5);
  }
}

TEST(BoundedAsyncLane, AnOperationThatAnswersNoneIsAPresentValueHoldingNone) {
  BoundedAsyncLane<std::optional<std::string>> lane;
  auto answer = lane.run(10.0, [](std::stop_token) { return std::optional<std::string>(); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->has_value());
}

// What an operation captures may own an engine whose teardown needs its owner still alive: the
// captures are gone before the caller is woken.
TEST(BoundedAsyncLane, TheCapturesAreDestroyedBeforeTheCallerIsWoken) {
  struct Probe {
    Mutex mutex;
    std::condition_variable changed;
    bool caller_returned GUARDED_BY(mutex) = false;
    std::optional<bool> caller_returned_at_teardown GUARDED_BY(mutex);
  };
  auto probe = std::make_shared<Probe>();
  // Destroyed with the operation's captures. It waits a little for the caller to return, so a
  // teardown that comes after the wake-up is caught, not just possible.
  struct Capture {
    std::shared_ptr<Probe> probe;
    explicit Capture(std::shared_ptr<Probe> p) : probe(std::move(p)) {}
    ~Capture() {
      MutexLock lock(probe->mutex);
      lock.wait_for(probe->changed, 200ms,
                    [&]() REQUIRES(probe->mutex) { return probe->caller_returned; });
      probe->caller_returned_at_teardown = probe->caller_returned;
    }
  };
  {
    BoundedAsyncLane<int> lane;
    // The operation holds the only reference.
    EXPECT_EQ(lane.run(60.0, [capture = std::make_shared<Capture>(probe)](
                                 std::stop_token) { return capture ? 1 : 0; }),
              1);
    {
      MutexLock lock(probe->mutex);
      probe->caller_returned = true;
    }
    probe->changed.notify_all();
  }
  MutexLock lock(probe->mutex);
  ASSERT_TRUE(probe->caller_returned_at_teardown.has_value())
      << "the captures were never destroyed";
  EXPECT_FALSE(*probe->caller_returned_at_teardown)
      << "the captures were destroyed after the caller had returned";
}

// The lane owns its task: destroying it cancels the operation in flight and returns only after
// the operation has, so nothing of the task runs on after its owner is gone.
TEST(BoundedAsyncLane, DestroyingTheLaneCancelsAndWaitsForTheOperation) {
  std::promise<void> started;
  std::atomic<bool> returned{false};
  {
    BoundedAsyncLane<int> lane;
    std::thread caller([&] {
      (void)lane.run(0.0, [&](std::stop_token stop) {
        started.set_value();
        Mutex m;
        std::condition_variable_any cv;
        MutexLock lock(m);
        cv.wait(lock, stop, [] { return false; });
        returned = true;
        return 1;
      });
    });
    started.get_future().wait();
    caller.join();
  }
  EXPECT_TRUE(returned) << "the lane was gone while its operation still ran";
}

}  // namespace
}  // namespace corvane::lane
