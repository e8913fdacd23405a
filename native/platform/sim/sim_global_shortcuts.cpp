/*
 * Keeps the registered combinations in a list and plays key presses into the handlers through the
 * shell's loop. Registering, unregistering and holding the cancel key run on the main thread and
 * log themselves in calls_; presses are posted there and pick up the current handler when they
 * run. Texts are parsed first, so spellings that parse to equal accelerators count as one
 * combination. mu_ guards all the state and is released before a handler is called.
 */
#include "platform/sim/sim_global_shortcuts.hpp"

#include <algorithm>
#include <utility>

namespace corvane::platform::sim {
namespace {

bool contains(const std::vector<Accelerator>& list, const Accelerator& combination) {
  return std::find(list.begin(), list.end(), combination) != list.end();
}

}  // namespace

void SimGlobalShortcuts::set_handler(Handler handler) {
  MutexLock lock(mu_);
  handler_ = std::move(handler);
}

ShellResult<> SimGlobalShortcuts::register_shortcut(std::string_view text) {
  // Text that does not parse fails here, on the calling thread, and leaves no entry in calls_.
  auto parsed = parse_accelerator(text);
  if (!parsed) return unexpected(ShellError{parsed.error()});
  return run_on_main_thread(loop_, [&]() -> ShellResult<> {
    MutexLock lock(mu_);
    // Logged before the checks, so refused registrations appear too.
    calls_.push_back("register " + std::string(text));
    if (contains(held_elsewhere_, *parsed)) {
      return unexpected(ShellError{"the shortcut " + std::string(text) +
                                   " is already taken by another application"});
    }
    // Repeating a registration succeeds but keeps one entry: after registering twice, a single
    // unregister removes it, and a second unregister fails.
    if (!contains(registered_, *parsed)) registered_.push_back(*parsed);
    return {};
  });
}

ShellResult<> SimGlobalShortcuts::unregister_shortcut(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return unexpected(ShellError{parsed.error()});
  return run_on_main_thread(loop_, [&]() -> ShellResult<> {
    MutexLock lock(mu_);
    calls_.push_back("unregister " + std::string(text));
    auto it = std::find(registered_.begin(), registered_.end(), *parsed);
    if (it == registered_.end()) {
      return unexpected(ShellError{"the shortcut " + std::string(text) + " is not registered"});
    }
    registered_.erase(it);
    return {};
  });
}

bool SimGlobalShortcuts::is_registered(std::string_view text) {
  auto parsed = parse_accelerator(text);
  MutexLock lock(mu_);
  return parsed && contains(registered_, *parsed);
}

void SimGlobalShortcuts::set_cancel_handler(std::function<void()> handler) {
  MutexLock lock(mu_);
  cancel_handler_ = std::move(handler);
}

ShellResult<> SimGlobalShortcuts::hold_cancel_key(bool held) {
  return run_on_main_thread(loop_, [&]() -> ShellResult<> {
    MutexLock lock(mu_);
    // Only a change is logged: holding twice in a row adds one "hold cancel key".
    if (cancel_key_held_ != held) {
      cancel_key_held_ = held;
      calls_.push_back(held ? "hold cancel key" : "release cancel key");
    }
    return {};
  });
}

bool SimGlobalShortcuts::holds_cancel_key() {
  MutexLock lock(mu_);
  return cancel_key_held_;
}

bool SimGlobalShortcuts::press_cancel_key() {
  if (!holds_cancel_key()) return false;
  return loop_.post([this] {
    std::function<void()> handler;
    {
      MutexLock lock(mu_);
      // Given back while the press was queued: the focused window had it.
      if (!cancel_key_held_) return;
      handler = cancel_handler_;
    }
    if (handler) handler();
  });
}

void SimGlobalShortcuts::hold_elsewhere(std::string_view text) {
  auto parsed = parse_accelerator(text);
  MutexLock lock(mu_);
  // Consulted only by register_shortcut: a combination registered earlier stays registered and can
  // still be pressed, but registering it again fails. Text that does not parse is ignored.
  if (parsed) held_elsewhere_.push_back(*parsed);
}

bool SimGlobalShortcuts::press(std::string_view text) { return deliver(text, KeyState::pressed); }

bool SimGlobalShortcuts::release(std::string_view text) {
  return deliver(text, KeyState::released);
}

bool SimGlobalShortcuts::deliver(std::string_view text, KeyState state) {
  auto parsed = parse_accelerator(text);
  // Registration is checked only when the press is queued, so one queued before an unregister
  // still reaches the handler.
  if (!parsed || !is_registered(text)) return false;
  // Captures the parsed combination by value, since `text` may no longer exist when the loop runs
  // this.
  return loop_.post([this, combination = *parsed, state] {
    Handler handler;
    {
      MutexLock lock(mu_);
      handler = handler_;
    }
    if (handler) handler(combination, state);
  });
}

std::vector<std::string> SimGlobalShortcuts::calls() {
  MutexLock lock(mu_);
  return calls_;
}

std::vector<Accelerator> SimGlobalShortcuts::registered() {
  MutexLock lock(mu_);
  return registered_;
}

}  // namespace corvane::platform::sim
