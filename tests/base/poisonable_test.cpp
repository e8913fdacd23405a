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
  std::thread([&] { refused = !value.lock(); }).join();
  EXPECT_TRUE(refused);
}

TEST(Poisonable, ReleasingNormallyDuringAnEarlierUnwindDoesNotPoison) {
  Poisonable<int> value(0);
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
  EXPECT_EQ(**g, 7);
}

TEST(Poisonable, TryLockRefusesAHeldLockAndPoisonOnPurpose) {
  Poisonable<int> value(0);
  {
    auto held = value.lock();
    ASSERT_TRUE(held);
    bool got = true;
    std::thread([&] { got = value.try_lock().has_value(); }).join();
    EXPECT_FALSE(got);
  }
  EXPECT_TRUE(value.try_lock());
  value.poison();
  EXPECT_FALSE(value.lock());
}

}  // namespace
}  // namespace corvane
