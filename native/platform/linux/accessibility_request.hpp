// Asks the desktop's applications to expose their accessibility trees, as assistive technologies
// on Linux do: the session's accessibility bus has a status (org.a11y.Status on org.a11y.Bus)
// whose IsEnabled property toolkits read, and some of them (Chromium and every Electron
// application, Qt) build and publish their tree only while it is true. Without it a browser's
// field, its caret and the text before it cannot be read, so an insertion can neither tell whether
// it needs a separating space nor confirm that it landed.
//
// The request holds while the object lives: it sets IsEnabled when it was false and sets it back
// when it goes, unless a screen reader has started meanwhile (ScreenReaderEnabled), which needs
// the trees still. The bus is asked, never started. Not copyable; create and destroy on one
// thread; each call waits at most the time-out given.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/linux/dbus_bus.hpp"

namespace corvane::platform {

class AccessibilityRequest {
 public:
  // Sets IsEnabled if it is false; does nothing without a session bus or an accessibility bus.
  static std::unique_ptr<AccessibilityRequest> make(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
  ~AccessibilityRequest();
  AccessibilityRequest(const AccessibilityRequest&) = delete;
  AccessibilityRequest& operator=(const AccessibilityRequest&) = delete;

  // Whether this request turned the status on (and will turn it off again).
  bool turned_on() const { return turned_on_; }

 private:
  AccessibilityRequest(std::unique_ptr<KeptBusConnection> session,
                       std::chrono::milliseconds timeout, bool turned_on)
      : session_(std::move(session)), timeout_(timeout), turned_on_(turned_on) {}
  std::unique_ptr<KeptBusConnection> session_;
  std::chrono::milliseconds timeout_;
  bool turned_on_;
};

// Reads or writes a boolean property of org.a11y.Status ("IsEnabled", "ScreenReaderEnabled")
// over the session bus connection `session`; nothing, or false, when the bus cannot be reached
// or refuses within `timeout` (for the connection and for the call each).
std::optional<bool> accessibility_status(KeptBusConnection& session, const char* property,
                                         std::chrono::milliseconds timeout);
bool set_accessibility_status(KeptBusConnection& session, const char* property, bool enabled,
                              std::chrono::milliseconds timeout);

}  // namespace corvane::platform
