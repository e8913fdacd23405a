// The bar's panel as the application hands it to `zarqo_velloth_bar_install`: the bar window with
// the main thread and the clock that the view runs on. The application makes it with the
// implementations it picked (the GTK window, or the simulated one in tests) and keeps it alive
// as long as the installed view.
#pragma once

#include "base/clock.hpp"
#include "platform/bar_window.hpp"
#include "platform/main_thread.hpp"
#include "zarqo/bar.h"

struct ZQVellothBarPanel {
  corvane::platform::BarWindow& window;
  corvane::platform::MainThread& main_thread;
  corvane::Clock& clock;
};

namespace corvane::bar {

class BarView;

// The view behind a controller (null for a null controller), for tests and the painter's users.
BarView* controller_view(ZQVellothBarController* controller);
// Frees a controller for an owner that ends before the process does (the application keeps its
// one for the process's life). Main thread; the panel must still exist.
void delete_controller(ZQVellothBarController* controller);

}  // namespace corvane::bar
