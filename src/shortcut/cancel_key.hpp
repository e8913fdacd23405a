// Escape cancels a recording from any application: while a dictation records, whoever started
// it (the shortcut, the function key, the tray, the bar or a command), the desktop's cancel key
// is held for the application, and a press of it is the shortcut controller's cancel event; when
// the recording ends, however it ends, Escape goes back to the focused window.
//
// Threads: follow_recording may be called from any thread; it posts its work to the main
// thread, where the grab is made or given up and the cancel handler runs.
#pragma once

#include <memory>

#include "app_context/app_handle.hpp"
#include "platform/global_shortcuts.hpp"
#include "shortcut/controller.hpp"

namespace corvane::shortcut {

// Makes a press of the cancel key of `shortcuts` the controller's cancel event.
void handle_cancel_key(app_context::AppHandle& app, std::shared_ptr<ShortcutController> controller,
                       platform::GlobalShortcuts& shortcuts);

// After a dictation snapshot was published: on the main thread, holds the cancel key of the
// managed global shortcuts when the current dictation records and gives it back otherwise. It
// reads the current phase there, not the published one, so that snapshots published from
// several threads cannot leave the key held after the recording. A refused grab is said in one
// line on standard error; the recording goes on without it.
void follow_recording(app_context::AppHandle& app);

}  // namespace corvane::shortcut
