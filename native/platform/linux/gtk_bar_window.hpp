// The floating bar's window on GTK 3 under X11: an undecorated, app-paintable toplevel with an
// RGBA visual where a compositor runs (elsewhere shaped to what it paints, so that what it leaves
// clear is not drawn black), kept above other windows on every workspace, out of the taskbar and
// pager, never taking the focus. It paints what its observer draws with Cairo (GTK applies the
// monitor's scale factor, so the observer draws in points), passes the pointer through with an
// empty input shape, runs animations on the widget's frame clock, follows the pointer and the
// active window while shown through XInput 2's raw motion and the root window's property changes
// (on a connection of its own; polling only where the server lacks them) and by motion events
// inside the window, and reads full screen from the active window's _NET_WM_STATE.
//
// GTK's coordinates are logical pixels (device pixels divided by the scale factor, which are the
// bar's points) with y downwards from the top of the desktop; this window turns them into the
// bar's y-up coordinates with the desktop's height.
//
// Main thread only. The toplevel is borrowed: the window hides its child (the page it was built
// with) and draws instead; when the toplevel is destroyed, `exists` answers false. Not copyable.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/bar_window.hpp"

namespace corvane::platform {

// Makes the bar window over `toplevel` (a GtkWindow), which must not be realised with a visual
// without alpha if transparency is wanted.
std::unique_ptr<BarWindow> make_gtk_bar_window(GtkWidget* toplevel);

}  // namespace corvane::platform
