#include "platform/linux/linux_system_permissions.hpp"

#include "platform/linux/permission_probes.hpp"

namespace corvane::platform {

MicrophoneAuthorization LinuxSystemPermissions::microphone_authorization() {
  return pulse_lists_input_source() ? MicrophoneAuthorization::authorized
                                    : MicrophoneAuthorization::denied;
}

bool LinuxSystemPermissions::accessibility_trusted() { return accessibility_bus_enabled(); }

bool LinuxSystemPermissions::input_monitoring_granted() { return x11_display_available(); }

}  // namespace corvane::platform
