#include "insertion/insertion_target.hpp"

#include <utility>

#include "insertion/clipboard_slot.hpp"
#include "insertion/insertion_log.hpp"

namespace corvane::native {

using platform::ElementRole;
using platform::kAccessibilityMessagingTimeout;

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
    return false;
  }
  if (!target.field || !desktop.application_is_running(target.pid)) {
    log_stage(services, "target-missing", target.pid, 0);
    return false;
  }
  auto frontmost = desktop.frontmost_application();
  if (!frontmost || frontmost->pid != target.pid) {
    log_stage(services, "target-frontmost-mismatch", target.pid, frontmost ? frontmost->pid : 0);
    return false;
  }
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
  return true;
}

std::shared_ptr<InsertionTarget> capture_target(const platform::Platform& services,
                                                std::int32_t pid, bool& secure_field) {
  secure_field = false;
  auto target = std::make_shared<InsertionTarget>(pid, services);
  platform::Desktop& desktop = *services.desktop;
  log_stage(services, "enable-accessibility", pid,
            static_cast<std::int32_t>(desktop.enable_accessibility(pid)));
  auto focused = logged_read(services, "focused-element",
                             desktop.focused_element(pid, kAccessibilityMessagingTimeout));
  if (!focused || !*focused) {
    log_stage(services, "capture-no-field", pid, 0);
    return nullptr;
  }
  target->field = std::move(*focused);
  target->field->set_messaging_timeout(kAccessibilityMessagingTimeout);
  if (logged_read(services, "role", target->field->role()) == ElementRole::secure_text_field) {
    secure_field = true;
    return nullptr;
  }
  log_stage(services, "capture", pid, 1);
  return target;
}

}  // namespace corvane::native
