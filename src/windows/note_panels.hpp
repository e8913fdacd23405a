// The note panels' keyboard tracking: the scratchpad and notetaker panels are configured right
// after they became panels, and their focus events keep the native layer's key note panel (which
// the insertion engine asks before it types into another application) and their window level up
// to date: a note panel floats above other windows while it holds the keyboard and stands at the
// normal level otherwise.
//
// Threads: main thread, from window creation and the panels' window-event handlers.
#pragma once

#include "platform/web_windows.hpp"
#include "windows/panels.hpp"

namespace corvane::windows {

// Starts following `panel` with its current focus and sets its level to match.
void configure_note_panel(platform::WebWindows& windows, FloatingPanel& panel);

// Follows one window event of the configured `panel` (focus gained or lost, window destroyed);
// other events change nothing.
void follow_note_panel_event(FloatingPanel& panel, const platform::WindowEvent& event);

}  // namespace corvane::windows
