// The privacy permissions on Linux, where no per-application grant exists: the microphone is
// authorized when the sound server lists an input device (else denied; never not_determined),
// accessibility is trusted when the session's accessibility bus is enabled, and input
// monitoring is granted when an X11 display can be opened (see permission_probes.hpp). There
// are no system prompts: the request methods return at once without changing anything, so a
// missing permission leads the caller on to the settings pane. Safe to call from any thread.
#pragma once

#include "platform/linux/dbus_bus.hpp"
#include "platform/system_permissions.hpp"

namespace corvane::platform {

class LinuxSystemPermissions : public SystemPermissions {
 public:
  MicrophoneAuthorization microphone_authorization() override;
  void request_microphone_access() override {}
  bool accessibility_trusted() override;
  void prompt_for_accessibility() override {}
  bool input_monitoring_granted() override;
  void request_input_monitoring() override {}

 private:
  // The session bus, kept between readings.
  KeptBusConnection session_{session_bus_address};
};

}  // namespace corvane::platform
