// Waiting in real time for what another thread or program does. Every test waits through this one
// helper with one patience: a loaded machine makes a wait longer, never a test wrong, so the
// deadline is generous and the test names the condition that did not come, as in
// `ASSERT_TRUE(eventually(cond)) << "what did not happen"`.
#pragma once

#include <chrono>
#include <thread>

namespace corvane::testing {

// How long a test waits for something that should come.
inline constexpr std::chrono::milliseconds kPatience{30'000};

// Polls `condition` every `poll` until it holds: true then; false when it still does not hold
// once `limit` has passed (it is asked once more at the deadline, so a slow poll loses nothing).
template <class Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = kPatience,
                std::chrono::microseconds poll = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace corvane::testing
