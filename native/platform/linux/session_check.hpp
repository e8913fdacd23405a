// Whether the desktop session gives the application what it is built on: global key grabs,
// keystrokes posted through XTest and the X11 clipboard. They work among the clients of one X11
// server; on a Wayland session, where other programs are Wayland clients and the X11 server is
// only XWayland, the shortcut never arrives and posted keys reach no other program.
//
// The facts are read once at start from the environment and one look at the X11 display; the
// verdict is a pure function of them, so that each kind of session can be tried without one.
#pragma once

#include <functional>
#include <string>

namespace corvane::platform {

struct SessionFacts {
  std::string session_type;      // XDG_SESSION_TYPE, empty when unset
  bool wayland_display = false;  // WAYLAND_DISPLAY names a compositor's socket
  bool x11_display = false;      // the display of $DISPLAY could be opened
  bool xwayland = false;         // that display is XWayland (it has the XWAYLAND extension)
};

// `variable` answers an environment variable's value, or nullptr when it is unset (getenv).
// `probe_display` opens $DISPLAY and fills x11_display and xwayland; the default asks the server.
SessionFacts read_session_facts(const std::function<const char*(const char*)>& variable,
                                const std::function<void(SessionFacts&)>& probe_display = {});

// The one sentence that tells the user this session cannot carry Corvane, or empty when it can:
// a Wayland session without a usable X11 display, or an X11 display that is only XWayland. A
// session without any display is not judged here (nothing can be shown there at all).
std::string unsupported_session_notice(const SessionFacts& facts);

}  // namespace corvane::platform
