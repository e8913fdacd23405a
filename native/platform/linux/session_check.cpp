/*
 * Gathers what the environment and the X11 display say about the session into one SessionFacts,
 * from which the notice is then worked out without asking the system again.
 */
#include "platform/linux/session_check.hpp"

#include <X11/Xlib.h>

namespace corvane::platform {
namespace {

void probe_x11_display(SessionFacts& facts) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  facts.x11_display = true;
  int opcode = 0, event = 0, error = 0;
  // The three numbers must be passed to the call but are not used: only whether the extension
  // exists counts.
  facts.xwayland = XQueryExtension(display, "XWAYLAND", &opcode, &event, &error) != 0;
  XCloseDisplay(display);
}

}  // namespace

SessionFacts read_session_facts(const std::function<const char*(const char*)>& variable,
                                const std::function<void(SessionFacts&)>& probe_display) {
  SessionFacts facts;
  if (const char* type = variable("XDG_SESSION_TYPE")) facts.session_type = type;
  const char* wayland = variable("WAYLAND_DISPLAY");
  facts.wayland_display = wayland != nullptr && *wayland != '\0';
  if (probe_display) {
    probe_display(facts);
  } else {
    probe_x11_display(facts);
  }
  return facts;
}

std::string unsupported_session_notice(const SessionFacts& facts) {
  // With WAYLAND_DISPLAY set and a display that opens without the XWAYLAND extension, the notice
  // stays empty: a plain X11 server that answers outweighs the variables.
  const bool wayland_session = facts.session_type == "wayland" || facts.wayland_display;
  // XWayland runs only under a Wayland compositor, whatever the variables say.
  const bool wayland = facts.xwayland || (wayland_session && !facts.x11_display);
  if (!wayland) return {};
  return "Corvane needs an X11 session: on this Wayland session it cannot hold its shortcut or "
         "type into other programs. Sign in to an X11 session to dictate.";
}

}  // namespace corvane::platform
