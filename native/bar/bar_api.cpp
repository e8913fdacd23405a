/*
 * Exposes the bar view to C callers through an opaque controller handle. Install creates the view
 * on the panel's window and records the handle; the setters then forward to the view and ignore a
 * null handle. Destroy only detaches the view, while freeing the handle is a separate internal
 * step. The list of live handles has no lock of its own.
 */
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "bar/bar_panel.hpp"
#include "bar/bar_view.hpp"
#include "base/json_reader.hpp"
#include "zarqo/bar.h"

// What the C handle points to; it shares ownership of the view, so others holding the view can
// outlive the handle.
struct ZQVellothBarController {
  std::shared_ptr<corvane::bar::BarView> view;
};

namespace {

// Controllers live for the process, as the interface promises; the list keeps them reachable.
std::vector<ZQVellothBarController*>& live_controllers() {
  // The vector is never deleted, so it stays usable while static objects are destroyed at exit.
  static auto* live = new std::vector<ZQVellothBarController*>;
  return *live;
}

}  // namespace

namespace corvane::bar {

BarView* controller_view(ZQVellothBarController* controller) {
  return controller != nullptr ? controller->view.get() : nullptr;
}

// Unlists the handle before freeing it, so the list never holds a dangling pointer. After this the
// caller's pointer is invalid.
void delete_controller(ZQVellothBarController* controller) {
  std::erase(live_controllers(), controller);
  delete controller;
}

}  // namespace corvane::bar

extern "C" ZQVellothBarController* zarqo_velloth_bar_install(ZQVellothBarPanel* panel,
                                                             ZQVellothBarCallback callback,
                                                             void* context) {
  // Checked before anything is allocated, so a null result leaves nothing to release.
  if (panel == nullptr || !panel->window.exists()) return nullptr;
  auto* controller = new ZQVellothBarController{corvane::bar::BarView::create(
      panel->window, panel->main_thread, panel->clock, callback, context)};
  // The panel is prepared before the handle is listed or returned, so no caller can send state to
  // an unprepared view.
  controller->view->prepare_persistent_panel();
  live_controllers().push_back(controller);
  return controller;
}

extern "C" void zarqo_velloth_bar_set_state(ZQVellothBarController* controller,
                                            const char* language_state, uint8_t phase,
                                            uint8_t recording_mode, bool reduce_motion) {
  if (controller == nullptr) return;
  // Of the language state only the shortcut shows, in the dictation control's tooltip; a state
  // without one leaves the tooltip as it was.
  if (language_state != nullptr) {
    auto state = corvane::json::parse_strict(language_state);
    // Text that fails to parse or is not an object skips only the label; the phase and mode below
    // are still applied.
    if (state && state->is_object()) {
      if (auto shortcut = corvane::json::get_string(*state, "shortcut")) {
        controller->view->set_shortcut_label(std::move(*shortcut));
      }
    }
  }
  controller->view->set_state(phase, recording_mode, reduce_motion);
}

extern "C" void zarqo_velloth_bar_set_level(ZQVellothBarController* controller, float rms,
                                            float peak) {
  if (controller != nullptr) controller->view->set_level(rms, peak);
}

extern "C" void zarqo_velloth_bar_set_notetaker_state(ZQVellothBarController* controller,
                                                      uint8_t phase, uint64_t elapsed_ms) {
  if (controller != nullptr) controller->view->set_notetaker_state(phase, elapsed_ms);
}

extern "C" void zarqo_velloth_bar_set_visible(ZQVellothBarController* controller, bool visible) {
  if (controller != nullptr) controller->view->set_visible(visible);
}

extern "C" void zarqo_velloth_bar_destroy(ZQVellothBarController* controller) {
  // The handle stays allocated and listed, so later calls with the same pointer still find a
  // controller.
  if (controller != nullptr) controller->view->detach();
}
