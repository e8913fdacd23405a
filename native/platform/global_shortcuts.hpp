// The desktop's global hot keys: key combinations that reach the application whichever
// application has the keyboard focus, reported to one handler as presses and releases.
//
// A combination is given as an accelerator text (platform/accelerator.hpp: "Ctrl+Shift+K",
// "Alt+Space"); two texts that parse to the same modifiers and key are one combination
// ("Shift+Ctrl+K" and "Ctrl+Shift+K"). A held key reports one press and, when it goes up, one
// release: the keyboard's auto-repeat never reaches the handler.
//
// Beside the combinations there is the cancel key, Escape: while it is held for the application
// (hold_cancel_key), a press of Escape with any modifiers goes to the cancel handler, once per
// press, and no longer to the window that has the focus; given back, Escape reaches that window
// again. A recording holds it so that the user can cancel from any application.
//
// Threads: registration and unregistration may be called from any thread. They are carried out
// on the main thread, and a caller on another thread waits for the answer, so it must not hold
// anything that the main thread may wait for. The handler runs on the main thread. Not copyable.
#pragma once

#include <functional>
#include <string_view>

#include "platform/accelerator.hpp"
#include "platform/app_loop.hpp"

namespace corvane::platform {

class GlobalShortcuts {
 public:
  enum class KeyState { pressed, released };
  // The combination as registered and what happened to it.
  using Handler = std::function<void(const Accelerator& combination, KeyState state)>;

  GlobalShortcuts() = default;
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;
  virtual ~GlobalShortcuts();

  // The one handler of every registered combination. Set it before the first registration; a
  // later call replaces it for events from then on.
  virtual void set_handler(Handler handler) = 0;

  // Registers the combination of `text`. Registering a combination that is already registered
  // succeeds and changes nothing. An error (with a text for the user) when the text does not
  // parse, when the desktop cannot be reached, or when another application holds the
  // combination; nothing is registered then.
  virtual ShellResult<> register_shortcut(std::string_view text) = 0;

  // Gives the combination of `text` up. An error when the text does not parse or the combination
  // is not registered.
  virtual ShellResult<> unregister_shortcut(std::string_view text) = 0;

  // Whether the combination of `text` is registered now.
  virtual bool is_registered(std::string_view text) = 0;

  // The one handler of presses of the held cancel key, as set_handler.
  virtual void set_cancel_handler(std::function<void()> handler) = 0;
  // Takes the cancel key (`held`) or gives it back; either is no change when it is so already.
  // An error (with a text for the user) when the desktop cannot be reached or another
  // application holds Escape with every lock-key state; the key is not held then.
  virtual ShellResult<> hold_cancel_key(bool held) = 0;
  // Whether the cancel key is held now.
  virtual bool holds_cancel_key() = 0;
};

// For implementations: runs `work` on the shell's main thread and answers its result, directly
// when called there. An error when the loop has ended before the work could run.
ShellResult<> run_on_main_thread(AppLoop& loop, const std::function<ShellResult<>()>& work);

}  // namespace corvane::platform
