// Global hot keys that a test drives: registration is recorded, a combination can be held by
// "another application" so that registering it fails, and a test presses and releases registered
// combinations. Registration and the handler run on the shell's main thread, as on the desktop,
// so a caller that blocks the main thread while it registers deadlocks here too.
//
// Threads: as GlobalShortcuts; the driving methods may be called from any thread but the main
// thread's handler is reached through the shell's queue. The shell must outlive this object.
#pragma once

#include <string>
#include <vector>

#include "base/mutex.hpp"
#include "platform/global_shortcuts.hpp"

namespace corvane::platform::sim {

class SimGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit SimGlobalShortcuts(AppLoop& loop) : loop_(loop) {}

  void set_handler(Handler handler) override;
  ShellResult<> register_shortcut(std::string_view text) override;
  ShellResult<> unregister_shortcut(std::string_view text) override;
  bool is_registered(std::string_view text) override;
  void set_cancel_handler(std::function<void()> handler) override;
  ShellResult<> hold_cancel_key(bool held) override;
  bool holds_cancel_key() override;

  // Another application holds the combination of `text` from now on.
  void hold_elsewhere(std::string_view text);
  // Queues a press (or release) of the combination of `text` to the handler on the main thread;
  // false, with nothing queued, when that combination is not registered.
  bool press(std::string_view text);
  bool release(std::string_view text);
  // Queues a press of Escape to the cancel handler on the main thread; false, with nothing
  // queued, when the cancel key is not held (Escape then goes to the focused window).
  bool press_cancel_key();

  // Every registration and unregistration that reached the main thread, in order, as
  // "register TEXT" or "unregister TEXT" with the caller's text, and every change of the cancel
  // key as "hold cancel key" or "release cancel key".
  std::vector<std::string> calls();
  // The combinations registered now, in registration order.
  std::vector<Accelerator> registered();

 private:
  bool deliver(std::string_view text, KeyState state);

  AppLoop& loop_;
  Mutex mu_;
  Handler handler_ GUARDED_BY(mu_);
  std::function<void()> cancel_handler_ GUARDED_BY(mu_);
  bool cancel_key_held_ GUARDED_BY(mu_) = false;
  std::vector<Accelerator> registered_ GUARDED_BY(mu_);
  std::vector<Accelerator> held_elsewhere_ GUARDED_BY(mu_);
  std::vector<std::string> calls_ GUARDED_BY(mu_);
};

}  // namespace corvane::platform::sim
