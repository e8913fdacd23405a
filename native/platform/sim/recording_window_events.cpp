/*
 * Records emitted events instead of showing them, and lets a test hold them back. Both emit
 * methods go through deliver, which blocks while deliveries are held, then appends one record per
 * matching window. One mutex guards the state, and one condition variable serves both blocked
 * emits and callers waiting for a number of records.
 */
#include "platform/sim/recording_window_events.hpp"

namespace corvane::platform::sim {

RecordingWindowEvents::RecordingWindowEvents(std::vector<std::string> windows)
    : windows_(std::move(windows)) {}

bool RecordingWindowEvents::emit_to_all(std::string_view event, std::string_view payload_json) {
  return deliver(std::nullopt, event, payload_json);
}

bool RecordingWindowEvents::emit_to(std::string_view label, std::string_view event,
                                    std::string_view payload_json) {
  return deliver(label, event, payload_json);
}

bool RecordingWindowEvents::deliver(const std::optional<std::string_view>& label,
                                    std::string_view event, std::string_view payload_json) {
  MutexLock lock(mu_);
  ++waiting_;
  cv_.notify_all();
  // Stopping overrides a hold, so blocked emits wake and return false without recording anything.
  lock.wait(cv_, [&]() REQUIRES(mu_) { return !held_ || stopped_; });
  --waiting_;
  if (stopped_) return false;
  // An emit to all succeeds even with no windows, while a labelled emit needs a match.
  bool found = !label.has_value();
  for (const auto& window : windows_) {
    if (label && window != *label) continue;
    found = true;
    delivered_.push_back({window, std::string(event), std::string(payload_json)});
  }
  cv_.notify_all();
  return found;
}

void RecordingWindowEvents::hold_deliveries() {
  MutexLock lock(mu_);
  // No notification is needed, as a new hold cannot satisfy any waiter.
  held_ = true;
}

void RecordingWindowEvents::release_deliveries() {
  {
    MutexLock lock(mu_);
    held_ = false;
  }
  cv_.notify_all();
}

void RecordingWindowEvents::stop_deliveries() {
  {
    MutexLock lock(mu_);
    // Nothing here clears this flag, so later emits fail too.
    stopped_ = true;
  }
  cv_.notify_all();
}

std::vector<DeliveredEvent> RecordingWindowEvents::delivered() const {
  MutexLock lock(mu_);
  return delivered_;
}

bool RecordingWindowEvents::wait_for_deliveries(std::size_t count,
                                                std::chrono::milliseconds limit) const {
  MutexLock lock(mu_);
  // Counts records since construction, not calls: one emit to all over two windows adds two.
  // Returns false if the limit passes first.
  return lock.wait_for(cv_, limit, [&]() REQUIRES(mu_) { return delivered_.size() >= count; });
}

std::size_t RecordingWindowEvents::waiting_emits() const {
  MutexLock lock(mu_);
  return waiting_;
}

}  // namespace corvane::platform::sim
