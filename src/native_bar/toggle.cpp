/*
 * Reads one snapshot of the dictation's phase and turns the press into either the hub window or a
 * single start or stop message for the control thread.
 */
#include "native_bar/toggle.hpp"

#include "app_context/service_lookups.hpp"
#include "dictation/control_thread.hpp"
#include "dictation/coordinator.hpp"
#include "dictation/snapshot.hpp"
#include "windows/hub.hpp"

namespace corvane::native_bar {

void toggle_dictation(app_context::AppHandle& app) {
  auto coordinator = app_context::lookup_dictation_coordinator(app.services);
  auto control = app_context::lookup_control_thread(app.services);
  // Both services are required up front, so with either missing even a dictation in error does not
  // bring up the hub.
  if (!coordinator || !control) return;
  switch (dictation::status_of(dictation::snapshot(*coordinator).phase)) {
    case dictation::PhaseStatus::error:
      windows::show_hub(app);
      return;
    case dictation::PhaseStatus::recording:
      dictation::send_control_message(*control, dictation::ShortcutAction::stop);
      return;
    default:
      dictation::send_control_message(*control, dictation::ShortcutAction::start);
      return;
  }
}

}  // namespace corvane::native_bar
