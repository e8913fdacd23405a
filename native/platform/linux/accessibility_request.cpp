#include "platform/linux/accessibility_request.hpp"

namespace corvane::platform {

std::unique_ptr<AccessibilityRequest> AccessibilityRequest::make(
    std::chrono::milliseconds timeout) {
  auto enabled = accessibility_status("IsEnabled", timeout);
  const bool turn_on = enabled && !*enabled && set_accessibility_status("IsEnabled", true, timeout);
  return std::unique_ptr<AccessibilityRequest>(new AccessibilityRequest(timeout, turn_on));
}

AccessibilityRequest::~AccessibilityRequest() {
  // A screen reader that started meanwhile needs the trees still.
  if (turned_on_ && accessibility_status("ScreenReaderEnabled", timeout_) != std::optional(true)) {
    set_accessibility_status("IsEnabled", false, timeout_);
  }
}

}  // namespace corvane::platform
