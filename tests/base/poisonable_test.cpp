/*
 * Checks the two poisoning locks, one that guards a value and one that stands beside a bare mutex.
 * An exception that unwinds through a holder poisons the lock, and later takers are refused
 * instead of blocked. An exception that began before the lock was taken, or came after it was let
 * go, must leave it usable. Helper threads are joined before their results are read.
 */
#include "base/poisonable.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace corvane {
namespace {

TEST(Poisonable, AnExceptionWhileHeldPoisonsForGood) {
  Poisonable<int> value(1);
  EXPECT_THROW(
      {
        auto g = value.lock();
        ASSERT_TRUE(g);
        **g = 2;
        throw std::runtime_error("failure while holding");
      },
      std::runtime_error);
  EXPECT_TRUE(value.is_poisoned());
  EXPECT_FALSE(value.lock());
  EXPECT_FALSE(value.try_lock());
  // The refused lock was released again: another thread is refused too, not blocked.
  bool refused = false;
  // This uses the waiting `lock`, so a refusal that kept the mutex held would hang the test here
  // instead of passing unnoticed.
  std::thread([&] { refused = !value.lock(); }).join();
  EXPECT_TRUE(refused);
}

TEST(Poisonable, ReleasingNormallyDuringAnEarlierUnwindDoesNotPoison) {
  Poisonable<int> value(0);
  // The destructor runs while the exception is already in flight, so asking merely whether one is
  // active would poison wrongly; what counts is an exception that starts after the lock is taken.
  struct TakesTheLockWhileUnwinding {
    Poisonable<int>& v;
    ~TakesTheLockWhileUnwinding() {
      auto g = v.lock();
      if (g) **g = 7;
    }
  };
  try {
    TakesTheLockWhileUnwinding t{value};
    throw std::runtime_error("began before the lock was taken");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.is_poisoned());
  auto g = value.lock();
  ASSERT_TRUE(g);
  // The 7 proves that the destructor did get the lock during the unwind.
  EXPECT_EQ(**g, 7);
}

TEST(Poisonable, TryLockRefusesAHeldLockAndPoisonOnPurpose) {
  Poisonable<int> value(0);
  {
    auto held = value.lock();
    ASSERT_TRUE(held);
    // Starts as true so that the false below can come only from the other thread's attempt.
    bool got = true;
    std::thread([&] { got = value.try_lock().has_value(); }).join();
    EXPECT_FALSE(got);
  }
  // The temporary guard ends with this statement, so nothing is held when `poison` is called.
  EXPECT_TRUE(value.try_lock());
  value.poison();
  EXPECT_FALSE(value.lock());
}

// Whether another thread gets `mutex` (waiting for it, or only trying), letting it go at once.
bool another_thread_takes(PoisonableMutex& mutex, bool wait) {
  bool taken = false;
  std::thread([&] {
    if (wait) {
      PoisonableLock lock(mutex);
      taken = static_cast<bool>(lock);
    } else {
      PoisonableLock lock(mutex, std::try_to_lock);
      taken = static_cast<bool>(lock);
    }
  }).join();
  return taken;
}

TEST(PoisonableLock, AnExceptionWhileHeldPoisonsForGood) {
  PoisonableMutex mutex;
  EXPECT_THROW(
      {
        PoisonableLock lock(mutex);
        ASSERT_TRUE(lock);
        throw std::runtime_error("failure while holding");
      },
      std::runtime_error);
  EXPECT_TRUE(mutex.is_poisoned());
  {
    PoisonableLock lock(mutex);
    EXPECT_FALSE(lock);
  }
  // Each refusal released the mutex again: other threads are refused too, not blocked.
  EXPECT_FALSE(another_thread_takes(mutex, true));
  EXPECT_FALSE(another_thread_takes(mutex, false));
}

TEST(PoisonableLock, AFailureAfterLettingGoOrAnUnwindBeforeTakingDoesNotPoison) {
  PoisonableMutex mutex;
  EXPECT_THROW(
      {
        PoisonableLock lock(mutex);
        lock.unlock();
        throw std::runtime_error("failure after letting go");
      },
      std::runtime_error);
  EXPECT_FALSE(mutex.is_poisoned());
  struct TakesTheLockWhileUnwinding {
    PoisonableMutex& mutex;
    ~TakesTheLockWhileUnwinding() { PoisonableLock lock(mutex); }
  };
  try {
    TakesTheLockWhileUnwinding t{mutex};
    throw std::runtime_error("began before the lock was taken");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.is_poisoned());
  EXPECT_TRUE(another_thread_takes(mutex, true));
}

TEST(PoisonableLock, TryingRefusesALockHeldElsewhereAndPoisonOnPurposeRefusesAll) {
  PoisonableMutex mutex;
  {
    PoisonableLock held(mutex);
    ASSERT_TRUE(held);
    // Only trying is possible here: `held` lives until the block ends, so a waiting thread could
    // never be joined.
    EXPECT_FALSE(another_thread_takes(mutex, false));
  }
  EXPECT_TRUE(another_thread_takes(mutex, false));
  mutex.poison();
  // Nobody holds the mutex now, so both refusals come from the poison alone.
  EXPECT_FALSE(another_thread_takes(mutex, true));
  EXPECT_FALSE(another_thread_takes(mutex, false));
}

}  // namespace
}  // namespace corvane
