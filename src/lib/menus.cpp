#include "lib/menus.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app_context/service_lookups.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "editor_insertion/router.hpp"
#include "history/store.hpp"
#include "lib/app_identity.hpp"
#include "lib/bundle_icons.hpp"
#include "runtime/runtime.hpp"
#include "windows/hub.hpp"

namespace corvane::lib {

using platform::MenuItem;

platform::Menu application_menu(platform::Menu menu_bar, bool tray_items) {
  if (menu_bar.items.empty() || menu_bar.items.front().kind != MenuItem::Kind::submenu) {
    return menu_bar;
  }
  std::vector<MenuItem>& first = menu_bar.items.front().items;
  std::vector<MenuItem> added = {
      MenuItem::action(std::string(kAppSettingsItem), "Settings…", "CmdOrCtrl+,"),
      MenuItem::action(std::string(kCheckForUpdatesItem), "Check for Updates…"),
      MenuItem::separator(),
  };
  // The tray's other items are this menu's already (the hub is open, Settings and Quit are here).
  if (tray_items) {
    added.push_back(MenuItem::action(std::string(kToggleItem), "Start or stop dictation"));
    added.push_back(MenuItem::action(std::string(kPasteLastItem), "Paste last dictation"));
    added.push_back(MenuItem::separator());
  }
  // At positions 2, 3 and 4 (appended when the submenu is shorter).
  std::size_t at = std::min<std::size_t>(2, first.size());
  first.insert(first.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
  return menu_bar;
}

platform::TrayOptions tray_options() {
  platform::TrayOptions tray;
  tray.id = std::string(kTrayId);
  tray.tooltip = std::string(kProductName);
  tray.icon_png = std::string(tray_icon_png());
  tray.icon_is_template = true;
  tray.menu.items = {
      MenuItem::action(std::string(kShowHubItem), "Open Corvane"),
      MenuItem::action(std::string(kToggleItem), "Start or stop dictation"),
      MenuItem::action(std::string(kPasteLastItem), "Paste last dictation"),
      MenuItem::action(std::string(kSettingsItem), "Settings"),
      MenuItem::separator(),
      MenuItem::action(std::string(kQuitItem), "Quit Corvane"),
  };
  return tray;
}

platform::ShellResult<> install_app_menu(app_context::AppHandle& app) {
  const bool tray_items = !app.platform.menus->tray_hosted();
  if (auto set = app.platform.menus->set_app_menu(
          application_menu(app.platform.menus->default_menu_bar(), tray_items));
      !set) {
    return set;
  }
  app.platform.menus->add_menu_event_handler(
      [&app](std::string_view item_id) { windows::app_menu_handler(app, item_id); });
  return {};
}

platform::ShellResult<> install_tray(app_context::AppHandle& app) {
  if (auto made = app.platform.menus->create_tray(tray_options()); !made) return made;
  app.platform.menus->add_menu_event_handler(
      [&app](std::string_view item_id) { handle_menu_event(app, item_id); });
  return {};
}

void handle_menu_event(app_context::AppHandle& app, std::string_view item_id) {
  if (item_id == kShowHubItem) {
    windows::show_hub(app);
  } else if (item_id == kToggleItem) {
    if (app.hooks.toggle_dictation) app.hooks.toggle_dictation();
  } else if (item_id == kSettingsItem) {
    windows::open_hub_settings(app, false);
  } else if (item_id == kQuitItem) {
    if (!app.platform.loop->request_exit(0)) app.platform.loop->exit_now(0);
  } else if (item_id == kPasteLastItem) {
    paste_last_dictation(app);
  }
}

void paste_last_dictation(app_context::AppHandle& app) {
  auto repository = app_context::lookup_repository(app.services);
  if (!repository) return;
  // The newest row: created_at_utc, then id, both descending.
  auto newest = history::search_dictations(*repository, "", 1, 0);
  if (!newest || newest->empty()) return;
  std::string transcript = std::move(newest->front().transcript);
  app.runtime.spawn_blocking([&app, transcript = std::move(transcript)] {
    auto context = editor_insertion::insertion_context(app.insertion_host);
    if (!context) return;
    (void)editor_insertion::insert_dictated_text(**context, transcript, std::nullopt);
  });
}

}  // namespace corvane::lib
