// The window buttons of an undecorated window whose page draws its own title bar: close,
// minimise and zoom as three flat filled circles with a thin outline, laid over the top left of
// the page. A button shows its glyph (a cross, a bar, a diagonal) only while the pointer is over
// it, never takes the keyboard focus, and acts on the first click also when the window is not
// active. Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace corvane::platform {

// The three buttons in a row: 14 px circles 8 px apart, the first 16 px from the left, centred
// 26 px below the top of `overlay`. Close asks to close `window` (its delete event), minimise
// iconifies it, zoom maximises or restores it. The widgets belong to the overlay.
void add_window_buttons(GtkOverlay* overlay, GtkWindow* window);

}  // namespace corvane::platform
