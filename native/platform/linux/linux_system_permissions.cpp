#include "platform/linux/linux_system_permissions.hpp"

#include <cstdlib>

#include "platform/linux/permission_probes.hpp"
#include "platform/linux/session_check.hpp"

namespace corvane::platform {

MicrophoneAuthorization LinuxSystemPermissions::microphone_authorization() {
  return pulse_lists_input_source() ? MicrophoneAuthorization::authorized
                                    : MicrophoneAuthorization::denied;
}

bool LinuxSystemPermissions::accessibility_trusted() { return accessibility_bus_enabled(session_); }

bool LinuxSystemPermissions::input_monitoring_granted() {
  // Key grabs reach the user's keys only from an X11 server that is not XWayland.
  SessionFacts facts = read_session_facts([](const char* name) { return std::getenv(name); });
  return facts.x11_display && unsupported_session_notice(facts).empty();
}

}  // namespace corvane::platform
