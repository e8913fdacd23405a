// The calls that the run events, the tray and the core modules make into the shortcut module and
// the floating bar's controller: re-arming the function-key tap, removing the keyboard monitor at
// exit, the dictation toggle of the tray, and bringing the bar up to date. Setup installs them;
// an unset hook does nothing.
//
// Hooks are set before the loop runs and only read afterwards; they are called on the main
// thread.
#pragma once

#include <functional>

namespace corvane::app_context {

struct AppHooks {
  // Re-enables or restarts the function-key tap without waiting for it.
  std::function<void()> rearm_function_key_tap;
  // Removes the local keyboard monitor installed at setup.
  std::function<void()> remove_keyboard_monitor;
  // Starts or stops a dictation, as the bar's main button does.
  std::function<void()> toggle_dictation;
  // Shows the current settings, dictation and meeting state on the floating bar.
  std::function<void()> sync_native_bar;
};

}  // namespace corvane::app_context
