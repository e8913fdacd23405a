// The application menu and the tray: their items, installing them, and what the tray's items do.
//
// The application menu adds "Settings…" (CmdOrCtrl+,), "Check for Updates…" and a separator to
// the first submenu of the shell's default menu bar, at positions 2, 3 and 4; its clicks go to
// windows::app_menu_handler. The tray "corvane" shows the built-in icon, the tooltip "Corvane"
// and the items "Open Corvane", "Start or stop dictation", "Paste last dictation", "Settings", a
// separator and "Quit Corvane"; its clicks go to handle_menu_event. The shell calls both
// handlers for every click, on the main thread; each acts only on its own items.
#pragma once

#include <string_view>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "platform/menus_and_tray.hpp"
#include "windows/hub.hpp"

namespace corvane::lib {

using windows::kAppSettingsItem;
using windows::kCheckForUpdatesItem;
inline constexpr std::string_view kTrayId = "corvane";
inline constexpr std::string_view kShowHubItem = "show-hub";
inline constexpr std::string_view kToggleItem = "toggle";
inline constexpr std::string_view kPasteLastItem = "paste-last";
inline constexpr std::string_view kSettingsItem = "settings";
inline constexpr std::string_view kQuitItem = "quit";

// `menu_bar` with the application's items inserted; unchanged when its first item is not a
// submenu (or it is empty). With `tray_items`, for a desktop that shows no tray icon, the
// tray's dictation items follow them, so that they are reachable from a menu all the same.
platform::Menu application_menu(platform::Menu menu_bar, bool tray_items = false);
platform::TrayOptions tray_options();

// Installs the application menu and registers its handler, with the tray's dictation items where
// the desktop hosts no tray icon; the shell's error is returned.
platform::ShellResult<> install_app_menu(app_context::AppHandle& app);
// Shows the tray and registers handle_menu_event; the shell's error is returned.
platform::ShellResult<> install_tray(app_context::AppHandle& app);

// The tray's handler: "show-hub" shows the hub, "toggle" starts or stops a dictation,
// "settings" opens the hub's settings, "quit" asks for the exit with code 0 (through the close
// handshake; when the request cannot reach the loop the shell cleans up and ends the process
// with status 0 at once), "paste-last" pastes the last dictation. Other items are ignored.
void handle_menu_event(app_context::AppHandle& app, std::string_view item_id);

// Inserts the newest saved dictation's transcript again, wherever the focus is now: the query
// runs here, the insertion on the blocking pool. A missing repository, a failed query, an empty
// history or a failed insertion end silently; nothing is recorded.
void paste_last_dictation(app_context::AppHandle& app);

}  // namespace corvane::lib
