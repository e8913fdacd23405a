// The wake notice from the login manager: logind's PrepareForSleep signal on the system bus,
// whose argument is false when the machine has just woken.
//
// The notice keeps its own bus connection and a thread "corvane-wake" that runs the connection's
// main context, so signals never depend on the toolkit's main loop. Only signals sent by the
// current owner of the name "org.freedesktop.login1" count: any other client of the bus could
// send one with the same path, interface and member. The owner is looked up before start()
// returns and followed through the bus's NameOwnerChanged signal.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/wake_notice.hpp"

namespace corvane::platform {

class LogindWakeNotice final : public WakeNotice {
 public:
  // `bus_address`: a D-Bus address to connect to instead of the system bus (tests run a bus of
  // their own); empty for the system bus.
  explicit LogindWakeNotice(std::string bus_address = {});
  // Stops.
  ~LogindWakeNotice() override;

  bool start(Handler on_wake) override;
  void stop() override;

  struct Loop;

 private:
  const std::string bus_address_;
  std::mutex mu_;
  std::shared_ptr<Loop> loop_;
  std::jthread thread_;
};

}  // namespace corvane::platform
