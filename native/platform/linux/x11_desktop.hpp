// The desktop of an X11 session: the active window's application (EWMH properties and the
// process table), other applications' elements through AT-SPI, CLIPBOARD and PRIMARY through GTK
// with XFixes counting their changes and the reads of what we serve counted by the requesting
// client and process (X-Resource), so that only the target's own read proves a paste, the paste
// keystroke through XTest (Ctrl with the key of "v" in the current layout, or the keys a terminal
// takes: paste_chord.hpp), and the user's input counted from XInput2 raw events (XTEST devices
// left out, so that our own paste is not the user's input).
//
// An application is named by its WM_CLASS class (else its window title) and identified by its
// WM_CLASS instance. The paste modifier is Control. While the desktop lives it asks applications
// to expose their accessibility trees (accessibility_request.hpp).
//
// Threads: as Desktop. The main thread given must run the default GLib main context with GTK
// initialised (the shell's loop); clipboard and accessibility work runs there.
#pragma once

#include <memory>

#include "platform/desktop.hpp"
#include "platform/main_thread.hpp"

namespace corvane::platform {

// Nothing when there is no usable X11 display.
std::unique_ptr<Desktop> make_x11_desktop(std::shared_ptr<MainThread> main);
// The desktop a run's platform holds from its start: it connects (make_x11_desktop) at its first
// call, on `main`, once the toolkit is up, and says on standard error when it cannot; until then
// and without a display it answers as a desktop with nothing on it.
std::shared_ptr<Desktop> make_x11_desktop_on_first_use(std::shared_ptr<MainThread> main);

}  // namespace corvane::platform
