// Other applications' elements through AT-SPI (libatspi): the focused element of a process, its
// role, text, selection and editing, and watches of its changes.
//
// AT-SPI counts text offsets in characters (code points); the desktop interface counts UTF-16
// units: every offset is converted against the element's current text. A password field is the
// role "password text", the root of a web document the role "document web". Every call is bounded
// by the element's messaging time-out through libatspi's own time-out (its 15 s start-up grace is
// switched off), so that an application that hangs answers `timed_out` instead of holding a
// dictation up.
//
// An application that is not on the accessibility bus, or shows no focused element there, still
// has its X11 input focus: it is answered as an element without attributes of the role `window`,
// so that a paste into it can still be made (and never confirmed).
//
// Threads: libatspi is not thread-safe, so every call runs on the main thread (which must run the
// default GLib main context), waiting for it there; its events arrive there too. Not copyable.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/desktop.hpp"
#include "platform/main_thread.hpp"

typedef struct _AtspiAccessible AtspiAccessible;

namespace corvane::platform {

class AtspiAccessibility {
 public:
  explicit AtspiAccessibility(std::shared_ptr<MainThread> main);
  ~AtspiAccessibility();
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  // Whether the application `pid` is on the accessibility bus. A Chromium application's windows
  // are asked for their trees as a screen reader asks, and a page that builds its tree only now
  // is waited for, up to half a second.
  AccessStatus application_present(std::int32_t pid);
  // The focused element of `pid`, or the element of its X11 focus window `x_focus` when AT-SPI
  // shows none.
  AccessResult<std::shared_ptr<AccessibleElement>> focused_element(
      std::int32_t pid, unsigned long x_focus, std::chrono::milliseconds timeout);
  // On the main thread.
  AccessResult<std::unique_ptr<ElementWatch>> watch(
      const std::shared_ptr<AccessibleElement>& element, ElementWatchHandler handler);

 private:
  // With the main thread: whether the focus of `pid` is on a page's document that has no content
  // yet.
  bool focus_in_empty_page(std::int32_t pid);
  // With the main thread: the focused element of `pid` (a new reference), or nullptr; the one
  // found last time while it still holds the focus, else found by a walk of the tree.
  AtspiAccessible* focused_of(std::int32_t pid, AccessStatus& status);
  // With the main thread: the application of `pid` on the bus (a new reference), or nullptr.
  AtspiAccessible* application(std::int32_t pid, AccessStatus& status);

  std::shared_ptr<MainThread> main_;
  // The last focused element found (an owned reference) and its process; main thread only.
  AtspiAccessible* last_focused_ = nullptr;
  std::int32_t last_focused_pid_ = 0;
  // The last application found on the bus (an owned reference) and its process; main thread only.
  AtspiAccessible* last_application_ = nullptr;
  std::int32_t last_application_pid_ = 0;
};

}  // namespace corvane::platform
