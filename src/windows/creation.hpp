// The application's four windows: the hub (onboarding, history, settings), the notetaker and the
// scratchpad (two floating note panels) and the bar (the host of the floating bar). All are made
// once at start-up, hidden; three become floating panels, the window states of the close
// handshakes are registered, the bar is placed, and the hub is shown. Closing a window never
// destroys it: the hub hides, the note panels ask their pages first.
//
// Threads: create_windows and the window-event handlers it installs run on the main thread;
// on_second_instance is called there by the shell.
#pragma once

#include <string>
#include <vector>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "platform/web_windows.hpp"

namespace corvane::windows {

// The windows in the order they are made: scratchpad, notetaker, hub, bar. Each window's label is
// also the surface its page draws.
std::vector<platform::WindowOptions> window_table();

// Makes the four windows and the panel registry, registers the window states, places the bar and
// shows the hub. The first failure ends it with its text (windows made before it stay).
expected<void, std::string> create_windows(app_context::AppHandle& app);

// A later launch of the application: its arguments and working directory are not used; the hub
// comes to the front.
void on_second_instance(app_context::AppHandle& app, std::vector<std::string> args,
                        std::string working_dir);

}  // namespace corvane::windows
