// The wake notice from the login manager: logind's PrepareForSleep signal on the system bus,
// whose argument is false when the machine has just woken. The signal itself (both arguments) is
// LogindSleepSignal, which the meetings' capture also watches for the machine going to sleep.
//
// The signal keeps its own bus connection and a thread "corvane-wake" that runs the connection's
// main context, so signals never depend on the toolkit's main loop. Only signals sent by the
// current owner of the name "org.freedesktop.login1" count: any other client of the bus could
// send one with the same path, interface and member. The owner is looked up before start()
// returns and followed through the bus's NameOwnerChanged signal.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/mutex.hpp"
#include "platform/wake_notice.hpp"

namespace corvane::platform {

// The login manager's PrepareForSleep signal: the handler is called with the signal's argument,
// true when the machine is about to sleep and false when it has just woken. Threads as for the
// wake notice: start and stop from any thread but the handler's; the handler runs on the
// signal's own thread "corvane-wake", one call at a time. Not copyable.
class LogindSleepSignal {
 public:
  using Handler = std::function<void(bool going_to_sleep)>;

  // `bus_address`: a D-Bus address to connect to instead of the system bus (tests run a bus of
  // their own); empty for the system bus.
  explicit LogindSleepSignal(std::string bus_address = {});
  // Stops.
  ~LogindSleepSignal();
  LogindSleepSignal(const LogindSleepSignal&) = delete;
  LogindSleepSignal& operator=(const LogindSleepSignal&) = delete;

  // False when there is no bus or the signal is already watched; the handler is then never
  // called. Returns once signals are being watched.
  bool start(Handler handler);
  // When it returns the handler is not running and is never called again.
  void stop();

  struct Loop;

 private:
  const std::string bus_address_;
  Mutex mu_;
  std::shared_ptr<Loop> loop_ GUARDED_BY(mu_);
  std::jthread thread_ GUARDED_BY(mu_);
};

class LogindWakeNotice final : public WakeNotice {
 public:
  explicit LogindWakeNotice(std::string bus_address = {}) : signal_(std::move(bus_address)) {}

  bool start(Handler on_wake) override;
  void stop() override { signal_.stop(); }

 private:
  LogindSleepSignal signal_;
};

}  // namespace corvane::platform
