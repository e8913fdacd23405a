// The floating bar's panel for a normal run: the GTK toplevel of the shell's "bar" window as the
// bar's window, the shell's loop as its main thread (timers wait on a background queue of their
// own) and the process's monotonic clock. Window creation hands it to the bar's install and keeps
// it with the bar's state, which lets it go on the main thread after the view has left it.
//
// Main thread: made, used and released there.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "base/clock.hpp"
#include "platform/app_loop.hpp"
#include "zarqo/bar.h"

namespace corvane::lib {

// Null when `bar_window` is null. The panel's delays run on `clock`, which it keeps.
std::shared_ptr<ZQVellothBarPanel> make_gtk_bar_panel(platform::AppLoop& loop,
                                                      GtkWidget* bar_window,
                                                      std::shared_ptr<Clock> clock);

}  // namespace corvane::lib
