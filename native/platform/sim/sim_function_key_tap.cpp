/*
 * Carries a test's events to a tap's callback on the tap's own thread and brings the decision
 * back. create_tap makes a record that the tap and the facility share; tap_event queues a delivery
 * on the newest record and waits, while run_for, called on the tap's thread, takes it, runs the
 * callback and marks it done. An event is therefore answered only while some thread is inside
 * run_for. One mutex and one condition variable serve all these waits. Local monitor events skip
 * the queue and run on the calling thread.
 */
#include "platform/sim/sim_function_key_tap.hpp"

#include <atomic>
#include <utility>

#include "base/mutex.hpp"

namespace corvane::platform::sim {
namespace {

// Held by shared pointer from both tap_event and the tap's thread, so the callback's answer still
// has somewhere to go after the waiting caller has timed out.
struct Delivery {
  TapEvent event;
  std::optional<bool> passed;
  bool done = false;
};

}  // namespace

// What the taps share with the facility: each tap's queue of events to deliver.
struct SimFunctionKeyTap::Shared {
  struct Tap {
    // Atomic because valid(), enabled() and enable() touch these flags without Shared::mu.
    std::atomic<bool> valid{true};
    std::atomic<bool> enabled{true};
    std::atomic<bool> running{false};
    std::deque<std::shared_ptr<Delivery>> queue;  // guarded by Shared::mu
  };

  Mutex mu;
  // Shared by waits for different conditions, so wakers use notify_all and each waiter checks its
  // own condition again.
  std::condition_variable changed;
  bool taps_allowed GUARDED_BY(mu) = true;
  bool creation_held GUARDED_BY(mu) = false;
  int creations_waiting GUARDED_BY(mu) = 0;
  std::vector<TapLocation> attempts GUARDED_BY(mu);
  // Stays set after its tap is invalidated or removed, until the next successful create_tap;
  // readers must check `valid` as well.
  std::shared_ptr<Tap> newest GUARDED_BY(mu);
  MonitorHandler monitor GUARDED_BY(mu);
  MonitorId monitor_id GUARDED_BY(mu) = 0;
  MonitorId next_monitor GUARDED_BY(mu) = 1;
};

namespace {

class SimEventTap final : public EventTap {
 public:
  SimEventTap(std::shared_ptr<SimFunctionKeyTap::Shared> shared,
              std::shared_ptr<SimFunctionKeyTap::Shared::Tap> tap,
              FunctionKeyTap::Callback callback)
      : shared_(std::move(shared)), tap_(std::move(tap)), callback_(std::move(callback)) {}
  // The facility may still hold the record as `newest`; clearing `valid` makes tap_event answer
  // nothing instead of queueing to a tap that is gone.
  ~SimEventTap() override { invalidate(); }

  bool valid() override { return tap_->valid; }
  bool enabled() override { return tap_->enabled; }
  void enable(bool on) override { tap_->enabled = on; }
  void invalidate() override {
    {
      // Taken although `valid` is atomic: otherwise the change and its notification could fall
      // between run_for's check and its wait, and run_for would sleep on until its deadline.
      MutexLock lock(shared_->mu);
      tap_->valid = false;
    }
    shared_->changed.notify_all();
  }

  void run_for(std::chrono::milliseconds period) override {
    const auto deadline = std::chrono::steady_clock::now() + period;
    MutexLock lock(shared_->mu);
    tap_->running = true;
    shared_->changed.notify_all();
    while (tap_->valid) {
      if (tap_->queue.empty()) {
        // The deadline counts only when the queue is empty, so queued events are handled first and
        // a slow callback can carry run_for past `period`. Other wake-ups just go round the loop
        // again.
        if (lock.wait_until(shared_->changed, deadline) == std::cv_status::timeout) break;
        continue;
      }
      std::shared_ptr<Delivery> delivery = tap_->queue.front();
      tap_->queue.pop_front();
      // The callback runs unlocked so that other threads can queue events or invalidate the tap
      // meanwhile. If the tap is invalidated during the call, this delivery is still answered
      // before the loop ends.
      lock.unlock();
      bool passed = callback_(delivery->event);
      lock.lock();
      delivery->passed = passed;
      delivery->done = true;
      shared_->changed.notify_all();
    }
    tap_->running = false;
  }

 private:
  std::shared_ptr<SimFunctionKeyTap::Shared> shared_;
  std::shared_ptr<SimFunctionKeyTap::Shared::Tap> tap_;
  FunctionKeyTap::Callback callback_;
};

}  // namespace

SimFunctionKeyTap::SimFunctionKeyTap(bool taps_allowed, System system)
    : shared_(std::make_shared<Shared>()), has_taps_(system == System::with_taps) {
  shared_->taps_allowed = taps_allowed;
}

SimFunctionKeyTap::~SimFunctionKeyTap() = default;

bool SimFunctionKeyTap::has_taps() { return has_taps_; }

std::unique_ptr<EventTap> SimFunctionKeyTap::create_tap(TapLocation location, Callback callback) {
  MutexLock lock(shared_->mu);
  if (shared_->creation_held) {
    ++shared_->creations_waiting;
    shared_->changed.notify_all();
    lock.wait(shared_->changed, [&]() REQUIRES(shared_->mu) { return !shared_->creation_held; });
    --shared_->creations_waiting;
  }
  // Recorded after any hold is released and before the refusal below, so attempts() lists refused
  // creations but not one still waiting. The permission is also read only now: allow_taps during
  // the hold decides the outcome.
  shared_->attempts.push_back(location);
  if (!has_taps_ || !shared_->taps_allowed) return nullptr;
  auto tap = std::make_shared<Shared::Tap>();
  shared_->newest = tap;
  shared_->changed.notify_all();
  return std::make_unique<SimEventTap>(shared_, std::move(tap), std::move(callback));
}

FunctionKeyTap::MonitorId SimFunctionKeyTap::add_local_monitor(MonitorHandler handler) {
  MutexLock lock(shared_->mu);
  shared_->monitor = std::move(handler);
  // There is one monitor slot and ids start at 1, leaving 0 for none. After two adds returning 1
  // and 2, only the second handler is installed; removing 1 does nothing and removing 2 clears it.
  shared_->monitor_id = shared_->next_monitor++;
  return shared_->monitor_id;
}

void SimFunctionKeyTap::remove_local_monitor(MonitorId id) {
  MutexLock lock(shared_->mu);
  if (id == 0 || id != shared_->monitor_id) return;
  shared_->monitor = nullptr;
  shared_->monitor_id = 0;
}

void SimFunctionKeyTap::allow_taps(bool allowed) {
  MutexLock lock(shared_->mu);
  shared_->taps_allowed = allowed;
}

void SimFunctionKeyTap::hold_creation(bool held) {
  {
    MutexLock lock(shared_->mu);
    shared_->creation_held = held;
  }
  shared_->changed.notify_all();
}

bool SimFunctionKeyTap::creation_waiting() {
  MutexLock lock(shared_->mu);
  return shared_->creations_waiting > 0;
}

std::vector<TapLocation> SimFunctionKeyTap::attempts() {
  MutexLock lock(shared_->mu);
  return shared_->attempts;
}

std::optional<bool> SimFunctionKeyTap::tap_event(TapEvent event,
                                                 std::chrono::milliseconds timeout) {
  auto delivery = std::make_shared<Delivery>();
  delivery->event = event;
  MutexLock lock(shared_->mu);
  std::shared_ptr<Shared::Tap> tap = shared_->newest;
  if (!tap || !tap->valid) return std::nullopt;
  tap->queue.push_back(delivery);
  shared_->changed.notify_all();
  lock.wait_for(shared_->changed, timeout, [&] { return delivery->done; });
  if (!delivery->done) {
    // Withdraws an event that was never taken. If run_for already took it, nothing is erased: the
    // callback still finishes, but its answer is dropped.
    std::erase(tap->queue, delivery);
    return std::nullopt;
  }
  return delivery->passed;
}

std::optional<bool> SimFunctionKeyTap::disable_by_timeout() {
  {
    MutexLock lock(shared_->mu);
    // Switched off before the event is sent, so the callback finds its tap disabled and can enable
    // it again. run_for ignores `enabled`, so the event still arrives.
    if (shared_->newest) shared_->newest->enabled = false;
  }
  return tap_event(TapEvent{TapEvent::Type::disabled_by_timeout, 0, 0});
}

void SimFunctionKeyTap::remove_tap() {
  {
    MutexLock lock(shared_->mu);
    if (shared_->newest) shared_->newest->valid = false;
  }
  shared_->changed.notify_all();
}

bool SimFunctionKeyTap::tap_enabled() {
  MutexLock lock(shared_->mu);
  return shared_->newest && shared_->newest->valid && shared_->newest->enabled;
}

std::optional<bool> SimFunctionKeyTap::monitor_event(std::int64_t key_code, std::uint64_t flags) {
  MonitorHandler handler;
  {
    MutexLock lock(shared_->mu);
    // Copied so that the handler runs without the lock and may itself add or remove a monitor.
    handler = shared_->monitor;
  }
  if (!handler) return std::nullopt;
  return handler(key_code, flags);
}

bool SimFunctionKeyTap::monitor_installed() {
  MutexLock lock(shared_->mu);
  return static_cast<bool>(shared_->monitor);
}

}  // namespace corvane::platform::sim
