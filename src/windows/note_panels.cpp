/*
 * Keeps a note panel's window level and the native layer's view of the key panel in step with the
 * keyboard focus. Configuring sets both from the current focus, later focus events update both,
 * and destruction is reported to the native layer alone.
 */
#include "windows/note_panels.hpp"

#include "zarqo/note_panels.h"

namespace corvane::windows {

namespace {

void set_key(FloatingPanel& panel, bool is_key) {
  panel.set_level(is_key ? platform::WindowLevel::floating : platform::WindowLevel::normal);
}

}  // namespace

void configure_note_panel(platform::WebWindows& windows, FloatingPanel& panel) {
  auto focused = windows.window_focused(panel.label());
  // A failed focus query counts as unfocused: the panel starts at the normal level until a focused
  // event raises it.
  const bool is_key = focused && *focused;
  set_key(panel, is_key);
  zarqo_scratchpad_configure_window(panel.native_object(), is_key ? 1 : 0);
}

void follow_note_panel_event(FloatingPanel& panel, const platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::focused:
    case Kind::unfocused: {
      const bool is_key = event.kind == Kind::focused;
      zarqo_note_panel_key_changed(panel.native_object(), is_key ? 1 : 0);
      set_key(panel, is_key);
      break;
    }
    case Kind::destroyed:
      zarqo_note_panel_released(panel.native_object());
      break;
    case Kind::close_requested:
    case Kind::page_reset:
      break;
  }
}

}  // namespace corvane::windows
