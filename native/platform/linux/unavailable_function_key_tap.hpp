// The function-key tap on X11: the window system never delivers the function key to clients
// (keyboards handle it in firmware), so no tap can be had and there is no local monitor.
// Safe from any thread.
#pragma once

#include "platform/function_key_tap.hpp"

namespace corvane::platform {

class UnavailableFunctionKeyTap final : public FunctionKeyTap {
 public:
  bool has_taps() override { return false; }
  std::unique_ptr<EventTap> create_tap(TapLocation, Callback) override { return nullptr; }
  MonitorId add_local_monitor(MonitorHandler) override { return 0; }
  void remove_local_monitor(MonitorId) override {}
};

}  // namespace corvane::platform
