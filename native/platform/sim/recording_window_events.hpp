// Window events for tests of emitters: windows that record the events delivered to their pages.
//
// Windows are known by label; an event to all windows is recorded once per window that exists,
// in the order the windows were opened. A test can hold deliveries (every emit waits until
// released, like a shell whose main thread is busy) or stop them (every emit fails, like a shell
// shutting down). Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/mutex.hpp"
#include "platform/window_events.hpp"

namespace corvane::platform::sim {

struct DeliveredEvent {
  std::string window;
  std::string event;
  std::string payload;
  bool operator==(const DeliveredEvent&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const DeliveredEvent& e) {
  return out << e.window << " <- " << e.event << " " << e.payload;
}

class RecordingWindowEvents : public WindowEvents {
 public:
  explicit RecordingWindowEvents(std::vector<std::string> windows = {"hub", "notetaker",
                                                                     "scratchpad", "bar"});

  bool emit_to_all(std::string_view event, std::string_view payload_json) override;
  bool emit_to(std::string_view label, std::string_view event,
               std::string_view payload_json) override;

  // While held, every emit waits; release lets them all go on.
  void hold_deliveries();
  void release_deliveries();
  // From now on every emit answers false and delivers nothing.
  void stop_deliveries();

  std::vector<DeliveredEvent> delivered() const;
  // Waits until at least `count` deliveries are recorded; false on time-out.
  bool wait_for_deliveries(std::size_t count, std::chrono::milliseconds limit) const;
  // The number of emits waiting because deliveries are held.
  std::size_t waiting_emits() const;

 private:
  bool deliver(const std::optional<std::string_view>& label, std::string_view event,
               std::string_view payload_json);

  mutable Mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> windows_ GUARDED_BY(mu_);
  std::vector<DeliveredEvent> delivered_ GUARDED_BY(mu_);
  bool held_ GUARDED_BY(mu_) = false;
  bool stopped_ GUARDED_BY(mu_) = false;
  std::size_t waiting_ GUARDED_BY(mu_) = 0;
};

}  // namespace corvane::platform::sim
