/*
 * Holds the session's IsEnabled status on for the lifetime of one object. The factory reads the
 * status and records whether it changed it; the destructor undoes only that change, over the same
 * connection.
 */
#include "platform/linux/accessibility_request.hpp"

namespace corvane::platform {

std::unique_ptr<AccessibilityRequest> AccessibilityRequest::make(
    std::chrono::milliseconds timeout) {
  auto session = std::make_unique<KeptBusConnection>(session_bus_address);
  auto enabled = accessibility_status(*session, "IsEnabled", timeout);
  // An unreadable or already true status gives false without a write; a false one gives true only
  // when the write succeeds.
  const bool turn_on =
      enabled && !*enabled && set_accessibility_status(*session, "IsEnabled", true, timeout);
  return std::unique_ptr<AccessibilityRequest>(
      new AccessibilityRequest(std::move(session), timeout, turn_on));
}

AccessibilityRequest::~AccessibilityRequest() {
  // A screen reader that started meanwhile needs the trees still.
  if (turned_on_ &&
      accessibility_status(*session_, "ScreenReaderEnabled", timeout_) != std::optional(true)) {
    set_accessibility_status(*session_, "IsEnabled", false, timeout_);
  }
}

}  // namespace corvane::platform
