#include "insertion/insertion_target.hpp"

#include <chrono>
#include <condition_variable>
#include <utility>

#include "base/mutex.hpp"
#include "insertion/clipboard_slot.hpp"
#include "insertion/insertion_log.hpp"

namespace corvane::native {

using platform::ElementRole;
using platform::kAccessibilityMessagingTimeout;

namespace {

// How long a capture waits for a focused element to appear in a window that shows none, and how
// often it looks.
constexpr auto kFocusArrival = std::chrono::milliseconds(500);
constexpr auto kFocusPoll = std::chrono::milliseconds(10);

}  // namespace

void sleep_on(Clock& clock, Clock::Duration duration) {
  Mutex mu;
  std::condition_variable cv;
  MutexLock lock(mu);
  (void)clock.wait_until(
      lock, cv, clock.now() + duration, [] { return false; },
      /*drives_time=*/true);
}

InsertionTarget::InsertionTarget(std::int32_t pid_value, platform::Platform services_value)
    : pid(pid_value), services(std::move(services_value)) {}

InsertionTarget::~InsertionTarget() { release_clipboard_slot(*this); }

bool note_panel_has_focus(const platform::Platform& services) {
  return services.note_panel_has_keyboard_focus && services.note_panel_has_keyboard_focus();
}

bool target_is_current(InsertionTarget& target) {
  const auto& services = target.services;
  platform::Desktop& desktop = *services.desktop;
  if (note_panel_has_focus(services)) {
    log_stage(services, "target-note-panel-focused", target.pid, 0);
    target.focus_verified_at.reset();
    return false;
  }
  if (!target.field || !desktop.application_is_running(target.pid)) {
    log_stage(services, "target-missing", target.pid, 0);
    target.focus_verified_at.reset();
    return false;
  }
  auto frontmost = desktop.frontmost_application();
  if (!frontmost || frontmost->pid != target.pid) {
    log_stage(services, "target-frontmost-mismatch", target.pid, frontmost ? frontmost->pid : 0);
    target.focus_verified_at.reset();
    return false;
  }
  // Read before the focus is asked for: input that comes after it is seen by the next check.
  const InsertionTarget::FocusCheck check{desktop.input_counters(), frontmost->window};
  if (target.focus_verified_at == check) return true;
  target.focus_verified_at.reset();
  auto focused = logged_read(services, "focused-element",
                             desktop.focused_element(target.pid, kAccessibilityMessagingTimeout));
  if (!focused || !*focused) {
    log_stage(services, "target-focus-missing", target.pid, 0);
    return false;
  }
  if (!(*focused)->same_element(*target.field)) {
    log_stage(services, "target-field-mismatch", target.pid, 0);
    return false;
  }
  auto role = logged_read(services, "role", target.field->role());
  if (role == ElementRole::secure_text_field) return false;
  if (note_panel_has_focus(services)) {
    log_stage(services, "target-note-panel-focused", target.pid, 0);
    return false;
  }
  target.focus_verified_at = check;
  return true;
}

std::shared_ptr<InsertionTarget> capture_target(const platform::Platform& services,
                                                std::int32_t pid, bool& secure_field) {
  secure_field = false;
  auto target = std::make_shared<InsertionTarget>(pid, services);
  platform::Desktop& desktop = *services.desktop;
  Clock& clock = *services.clock;
  const platform::AccessStatus present = desktop.enable_accessibility(pid);
  log_stage(services, "enable-accessibility", pid, static_cast<std::int32_t>(present));
  auto focused = logged_read(services, "focused-element",
                             desktop.focused_element(pid, kAccessibilityMessagingTimeout));
  // An application on the accessibility bus whose window shows no focused element may still be
  // taking the focus back: after a shortcut's key grab ends, a toolkit marks its field focused
  // only once it has handled the window's focus. The capture waits a little for the field, else
  // keeps the window.
  auto window_only = [&] {
    if (!focused || !*focused) return false;
    auto role = (*focused)->role();
    return role && *role == ElementRole::window;
  };
  const Clock::Duration deadline = clock.now() + kFocusArrival;
  while (present == platform::AccessStatus::success && window_only() && clock.now() < deadline) {
    sleep_on(clock, kFocusPoll);
    auto again = desktop.focused_element(pid, kAccessibilityMessagingTimeout);
    if (!again || !*again) break;
    focused = std::move(*again);
  }
  if (window_only()) log_stage(services, "capture-window-only", pid, 0);
  if (!focused || !*focused) {
    log_stage(services, "capture-no-field", pid, 0);
    return nullptr;
  }
  target->field = std::move(*focused);
  target->field->set_messaging_timeout(kAccessibilityMessagingTimeout);
  auto role = logged_read(services, "role", target->field->role());
  if (role == ElementRole::secure_text_field) {
    secure_field = true;
    return nullptr;
  }
  if (role) target->role = *role;
  log_stage(services, "capture", pid, 1);
  return target;
}

}  // namespace corvane::native
