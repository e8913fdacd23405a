// Global hot keys on X11: a passive grab (XGrabKey) of each combination on the root window of a
// display connection of our own, once for every combination of the Caps Lock, Num Lock and
// Scroll Lock modifiers so that a lock key being on does not hide the combination; detectable
// auto-repeat, so that a held key reports one press and one release. A grab that another client
// holds comes back from the server as an error (BadAccess) at the next round trip: an error
// handler installed around the grab turns it into a refused registration instead of ending the
// process. The cancel key is a grab of Escape with AnyModifier, or, when another client holds
// Escape with some modifier, one grab per state of the lock keys.
//
// All use of the connection happens on the shell's main thread; a small thread waits for the
// connection to become readable and hands the reading of its events to the main thread, where
// the handler runs. A release is matched by its key code alone, since the modifiers may be let
// go first.
//
// Threads: as GlobalShortcuts. The shell must outlive this object; destroy it after the loop has
// ended (or on the main thread).
#pragma once

#include <memory>

#include "platform/global_shortcuts.hpp"

namespace corvane::platform {

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(AppLoop& loop);
  ~X11GlobalShortcuts() override;

  void set_handler(Handler handler) override;
  ShellResult<> register_shortcut(std::string_view text) override;
  ShellResult<> unregister_shortcut(std::string_view text) override;
  bool is_registered(std::string_view text) override;
  void set_cancel_handler(std::function<void()> handler) override;
  ShellResult<> hold_cancel_key(bool held) override;
  bool holds_cancel_key() override;

  struct Connection;

 private:
  // Main thread, with the connection's lock held: opens the display and starts the watcher once.
  ShellResult<> open_and_watch(const std::shared_ptr<Connection>& c);

  AppLoop& loop_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace corvane::platform
