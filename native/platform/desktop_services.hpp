// The platform objects that the native insertion engine and the correction observer work on.
//
// The application installs the Linux desktop at start, before the first native call (before
// zarqo_insertion_initialize); tests install the simulation. Native functions called while
// nothing is installed answer their "no result" status. Installing again replaces the set for
// later calls; a call already running, and a captured target or observer, keep the set they took
// (they hold shared references), so delayed work never meets a half-replaced platform. Both
// functions are safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/clock.hpp"
#include "platform/background_queue.hpp"
#include "platform/desktop.hpp"
#include "platform/main_thread.hpp"
#include "platform/spell_checker.hpp"

namespace corvane::platform {

// How long the native layer waits for another application to answer one accessibility call.
// Short, because an application that hangs must not hold a dictation (or the main thread) up.
inline constexpr std::chrono::milliseconds kAccessibilityMessagingTimeout{150};

struct DesktopServices {
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<MainThread> main_thread;
  std::shared_ptr<BackgroundQueue> background;
  std::shared_ptr<Clock> clock;  // confirmation polls and the clipboard wait
  std::shared_ptr<SpellChecker> spell_checker;
  // Whether one of the application's own note panels has the keyboard focus; never blocks.
  // Unset means that no note panel exists.
  std::function<bool()> note_panel_has_keyboard_focus;
  // Receives each diagnostic line of the insertion engine; unset sends them to the system log.
  std::function<void(std::string_view line)> log;
};

void install_desktop_services(DesktopServices services);
// A copy of the installed set (all members empty before the first install).
DesktopServices desktop_services();
// Counts installations (0 before the first), so that one-time set-up can tell a new one.
std::uint64_t desktop_services_installation();

}  // namespace corvane::platform
