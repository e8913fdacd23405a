// The dictation toggle of the bar's main button and of the tray's "Start or stop dictation":
// a dictation that is recording stops, one in error shows the hub (the error must be dismissed
// or recovered there), anything else starts. The gesture goes to the dictation control thread,
// as the shortcut's do. Safe from any thread.
#pragma once

#include "app_context/app_handle.hpp"

namespace corvane::native_bar {

void toggle_dictation(app_context::AppHandle& app);

}  // namespace corvane::native_bar
