/*
 * Gives the process its real monotonic clock and implements a simulated one whose time is moved by
 * advance_to alone. A driving wait calls advance_to itself; a passive wait registers a Waiter and
 * sleeps until its condition holds or expire_waiters marks it timed out. A waiting thread takes
 * mu_ while holding its own mutex, so code holding mu_ must not lock a waiter's mutex: it pins the
 * chosen waiters, releases mu_ and then touches them.
 */
#include "base/clock.hpp"

#include <algorithm>

namespace corvane {
namespace {

class SteadyClock final : public Clock {
 public:
  Duration now() override {
    return std::chrono::duration_cast<Duration>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  bool wait_until(MutexLock& lock, std::condition_variable& cv, Duration deadline,
                  const std::function<bool()>& ready, bool) override {
    auto when = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline));
    return lock.wait_until(cv, when, ready);
  }
};

}  // namespace

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

Clock::Duration VirtualClock::now() {
  MutexLock l(mu_);
  return now_;
}

void VirtualClock::add_alarm(Duration at, std::function<void()> action) {
  MutexLock l(mu_);
  alarms_.push_back(Alarm{at, next_order_++, std::move(action)});
}

void VirtualClock::discard_alarms() {
  std::vector<Alarm> dropped;
  {
    MutexLock l(mu_);
    dropped.swap(alarms_);
  }
  // Destroyed outside the lock: an action's captures may end objects that add alarms.
}

// Takes one alarm per round and runs it with mu_ released, so an action may read the clock or add
// alarms; one added at or before `to` still runs in this call. With alarms at 3 and 5,
// advance_to(4) runs the first at time 3, then sets the clock to 4 and answers 1.
int VirtualClock::advance_to(Duration to) {
  int ran = 0;
  for (;;) {
    std::function<void()> action;
    {
      MutexLock l(mu_);
      auto due =
          std::min_element(alarms_.begin(), alarms_.end(), [](const Alarm& a, const Alarm& b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
          });
      if (due == alarms_.end() || due->at > to) {
        now_ = std::max(now_, to);
        break;
      }
      now_ = std::max(now_, due->at);
      action = std::move(due->action);
      alarms_.erase(due);
    }
    // Expiring comes before the action, so a passive wait whose deadline equals the alarm's time
    // is timed out even if this action would have met its condition.
    expire_waiters();
    action();
    ++ran;
  }
  expire_waiters();
  return ran;
}

void VirtualClock::touch_waiters(const std::vector<std::shared_ptr<Waiter>>& chosen,
                                 const std::function<void(Waiter&)>& touch) {
  for (auto& w : chosen) {
    {
      MutexLock l(*w->mutex);
      touch(*w);
    }
    w->cv->notify_all();
  }
  // The pins are dropped after the last use of the waiters' mutexes and conditions, because
  // unregister lets their owners go once the count is 0.
  if (!chosen.empty()) {
    {
      MutexLock l(mu_);
      for (auto& w : chosen) --w->pins;
    }
    unpinned_.notify_all();
  }
}

void VirtualClock::expire_waiters() {
  std::vector<std::shared_ptr<Waiter>> expired;
  {
    MutexLock l(mu_);
    for (auto& w : waiters_) {
      if (!w->driving && w->deadline <= now_) {
        ++w->pins;
        expired.push_back(w);
      }
    }
  }
  // The waiter's own mutex decides: a condition that already holds is not a time-out, even if
  // its waiter has not woken up yet.
  touch_waiters(expired, [](Waiter& w) {
    if (!(*w.ready)()) w.timed_out = true;
  });
}

void VirtualClock::set_horizon(Duration horizon) {
  std::vector<std::shared_ptr<Waiter>> drivers;
  {
    MutexLock l(mu_);
    horizon_ = horizon;
    for (auto& w : waiters_) {
      if (w->driving) {
        ++w->pins;
        drivers.push_back(w);
      }
    }
  }
  touch_waiters(drivers, [](Waiter& w) { w.woken = true; });
}

bool VirtualClock::wait_until_held(std::chrono::milliseconds real_timeout) {
  MutexLock l(mu_);
  return l.wait_for(held_, real_timeout, [&]() REQUIRES(mu_) { return held_count_ > 0; });
}

bool VirtualClock::wait_until_passive_waiter(std::chrono::milliseconds real_timeout) {
  MutexLock l(mu_);
  return l.wait_for(held_, real_timeout, [&]() REQUIRES(mu_) { return passive_count_ > 0; });
}

void VirtualClock::unregister(MutexLock& lock, const std::shared_ptr<Waiter>& waiter) {
  // A thread touching this waiter may still be about to lock our mutex: wait until it is done
  // before the caller's mutex and condition can go away.
  lock.while_unlocked([&] {
    MutexLock l(mu_);
    // Waiting and erasing share one hold of mu_, so no new pin can come in between. The caller's
    // mutex is released meanwhile, since the thread holding the pin may need it.
    l.wait(unpinned_, [&] { return waiter->pins == 0; });
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
    if (waiter->driving)
      --held_count_;
    else
      --passive_count_;
  });
}

bool VirtualClock::wait_until(MutexLock& lock, std::condition_variable& cv, Duration deadline,
                              const std::function<bool()>& ready, bool drives_time) {
  if (ready()) return true;
  if (drives_time) {
    for (;;) {
      Duration target;
      {
        MutexLock l(mu_);
        target = std::min(deadline, horizon_);
      }
      int ran = 0;
      // Releasing the caller's mutex lets alarm actions lock it to make the condition true.
      lock.while_unlocked([&] { ran = advance_to(target); });
      if (ready()) return true;
      if (now() >= deadline) return false;
      // Held at the horizon after events happened: let the caller look at them first.
      if (ran > 0) return false;
      // Held at the horizon: wait for the condition or for the horizon to move.
      auto waiter = std::make_shared<Waiter>(Waiter{deadline, &lock.mutex(), &cv, &ready});
      waiter->driving = true;
      {
        MutexLock l(mu_);
        // Checked under the same hold of mu_ that registers the waiter: a horizon moved earlier is
        // seen here, one moved later finds the waiter in the list.
        if (horizon_ > now_) continue;
        waiters_.push_back(waiter);
        ++held_count_;
      }
      held_.notify_all();
      lock.wait(cv, [&] { return ready() || waiter->woken; });
      unregister(lock, waiter);
    }
  }
  auto waiter = std::make_shared<Waiter>(Waiter{deadline, &lock.mutex(), &cv, &ready});
  {
    MutexLock l(mu_);
    if (now_ >= deadline) return ready();
    waiters_.push_back(waiter);
    ++passive_count_;
  }
  held_.notify_all();
  lock.wait(cv, [&] { return ready() || waiter->timed_out; });
  unregister(lock, waiter);
  // A time-out is final: a condition that turns true between the expiry and this thread's wake-up
  // still answers false.
  return ready() && !waiter->timed_out;
}

}  // namespace corvane
