// A function-key tap that a test drives: whether the system has taps, whether taps can be had
// (the input-monitoring permission), events delivered to the running tap's callback on the tap's
// own thread, the system switching a tap off after a slow callback, the system removing a tap, and
// the local monitor's flags-changed events.
//
// Threads: as FunctionKeyTap; the driving methods may be called from any thread except a tap's
// own. Not copyable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/function_key_tap.hpp"

namespace corvane::platform::sim {

class SimFunctionKeyTap final : public FunctionKeyTap {
 public:
  // A system with taps (a tap needs the permission, `taps_allowed`), or one without any, as X11.
  enum class System { with_taps, without_taps };
  explicit SimFunctionKeyTap(bool taps_allowed = true, System system = System::with_taps);
  ~SimFunctionKeyTap() override;

  bool has_taps() override;
  std::unique_ptr<EventTap> create_tap(TapLocation location, Callback callback) override;
  MonitorId add_local_monitor(MonitorHandler handler) override;
  void remove_local_monitor(MonitorId id) override;

  // Whether later create_tap calls succeed (the permission granted or not).
  void allow_taps(bool allowed);
  // While held, create_tap waits on the calling (tap) thread until released: a tap slow to come
  // up. `creation_waiting` tells whether a create_tap waits there now.
  void hold_creation(bool held);
  bool creation_waiting();
  // Every location create_tap was asked for, in order.
  std::vector<TapLocation> attempts();

  // Delivers `event` to the newest valid tap's callback on that tap's thread and answers the
  // callback's decision (true: passed on); nothing when no tap took it within `timeout`.
  std::optional<bool> tap_event(TapEvent event,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The system switches the newest tap off after a slow callback and tells it so.
  std::optional<bool> disable_by_timeout();
  // The system removes the newest tap for good.
  void remove_tap();
  // Whether the newest tap is switched on (false when there is none).
  bool tap_enabled();

  // Calls the local monitor with a flags-changed event (the calling thread stands in for the
  // main thread) and answers its decision; nothing when no monitor is installed.
  std::optional<bool> monitor_event(std::int64_t key_code, std::uint64_t flags);
  bool monitor_installed();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  const bool has_taps_;
};

}  // namespace corvane::platform::sim
