/*
 * Tests for a reachable X server by briefly connecting to it.
 */
#include <X11/Xlib.h>

#include "platform/linux/permission_probes.hpp"

namespace corvane::platform {

bool x11_display_available() {
  // Null selects the display that DISPLAY names.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace corvane::platform
