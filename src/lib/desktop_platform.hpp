// The native layer's desktop for a run: what insertion, the clipboard copies, the correction
// observer and its spell test work on.
//
// A normal run gets this system's desktop (X11, AT-SPI, the GTK clipboard) and the enchant spell
// checker, with the shell's loop as the main thread; a simulated run gets the simulated desktop
// with one application in front whose empty text field receives the dictations, on a simulated
// clock that nothing but the insertion's own waits moves. `add_to` adds the desktop, main thread,
// background queue, spell checker and note panels' focus test (and the simulated clock) to the
// run's platform; it runs on the shell's loop once the toolkit is up (the setup hook), before the
// value is installed for the native layer.
#pragma once

#include <memory>

#include "base/clock.hpp"
#include "platform/platform.hpp"

namespace corvane::lib {

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;
  virtual void add_to(platform::Platform& platform) = 0;
};

// The facilities hold what they work on (the shell, the clock), so each may outlive the rest.
std::unique_ptr<DesktopPlatform> linux_desktop_platform(std::shared_ptr<platform::Shell> shell);
// `clock` must be a VirtualClock.
std::unique_ptr<DesktopPlatform> simulated_desktop_platform(std::shared_ptr<Clock> clock);

}  // namespace corvane::lib
