/*
 * Passes one slot from target to target: an atomic count admits a holder and one waiter, and a
 * flag under the mutex says whether the slot is taken. A release wakes the waiter.
 */
#include "insertion/clipboard_slot.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "insertion/insertion_target.hpp"

namespace corvane::native {
namespace {

constexpr auto kSlotWait = std::chrono::milliseconds(750);

struct ClipboardSlot {
  std::atomic<std::int32_t> holders_and_waiters{0};
  Mutex mu;
  std::condition_variable freed;
  bool taken GUARDED_BY(mu) = false;
};

ClipboardSlot& slot() {
  static ClipboardSlot s;
  return s;
}

}  // namespace

bool acquire_clipboard_slot(InsertionTarget& target, Clock& clock) {
  ClipboardSlot& s = slot();
  std::int32_t count = s.holders_and_waiters.load();
  // A failed exchange reloads count, so the limit of two is checked again before each new try.
  do {
    if (count >= 2) return false;
  } while (!s.holders_and_waiters.compare_exchange_weak(count, count + 1));

  MutexLock lock(s.mu);
  // The wait drives a simulated clock, so that work scheduled meanwhile (the holder's delayed
  // restore) gets its chance to free the slot.
  bool free = clock.wait_until(
      lock, s.freed, clock.now() + kSlotWait, [&]() REQUIRES(s.mu) { return !s.taken; },
      /*drives_time=*/true);
  if (!free) {
    // A timed-out waiter gives its place back, or later callers would be refused for good.
    s.holders_and_waiters.fetch_sub(1);
    return false;
  }
  s.taken = true;
  target.clipboard_slot_owned.store(true);
  return true;
}

void release_clipboard_slot(InsertionTarget& target) {
  // The exchange lets one release through, so a repeated call cannot free a slot that another
  // target has taken since.
  if (!target.clipboard_slot_owned.exchange(false)) return;
  ClipboardSlot& s = slot();
  {
    MutexLock lock(s.mu);
    s.taken = false;
    s.holders_and_waiters.fetch_sub(1);
  }
  s.freed.notify_one();
}

Mutex& clipboard_mutation_lock() {
  static Mutex lock;
  return lock;
}

}  // namespace corvane::native
