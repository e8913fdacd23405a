/*
 * Ties the desktop's cancel key to dictation: one function routes its press to the shortcut
 * controller, the other holds or releases the key to match the recording state.
 */
#include "shortcut/cancel_key.hpp"

#include <cstdio>
#include <utility>

#include "app_context/service_lookups.hpp"
#include "dictation/coordinator.hpp"
#include "dictation/snapshot.hpp"

namespace corvane::shortcut {

void handle_cancel_key(app_context::AppHandle& app, std::shared_ptr<ShortcutController> controller,
                       platform::GlobalShortcuts& shortcuts) {
  // The handler shares ownership of the controller but keeps only a pointer to `app`, which must
  // outlive it.
  shortcuts.set_cancel_handler([app = &app, controller = std::move(controller)] {
    handle_shortcut_event(*app, *controller, ShortcutKeyEvent::cancel);
  });
}

void follow_recording(app_context::AppHandle& app) {
  (void)app.platform.loop->post([app = &app] {
    auto shortcuts = app_context::lookup_global_shortcuts(app->services);
    if (!shortcuts) return;
    auto coordinator = app_context::lookup_dictation_coordinator(app->services);
    // Without a coordinator this is false, so a key still held is given back.
    const bool recording =
        coordinator && dictation::status_of(dictation::snapshot(*coordinator).phase) ==
                           dictation::PhaseStatus::recording;
    // Snapshots that leave the recording state unchanged end here, without another grab or
    // release.
    if (shortcuts->holds_cancel_key() == recording) return;
    if (auto held = shortcuts->hold_cancel_key(recording); !held) {
      std::fprintf(stderr, "[shortcut] Escape cannot cancel this recording: %s\n",
                   held.error().message.c_str());
    }
  });
}

}  // namespace corvane::shortcut
