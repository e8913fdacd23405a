// The shell's application menu and tray (see shell.hpp): the menu model, the menu bar of the
// application's windows, the tray icon with its menu, and the clicks on their action items.
//
// Threads: as shell.hpp says. Not copyable.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace corvane::platform {

// Actions of the shell's own menu items, which the shell carries out itself.
enum class StandardAction {
  quit,
  close_window,
  minimize,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all
};

struct MenuItem {
  enum class Kind { action, separator, submenu, standard };
  Kind kind = Kind::action;
  std::string id;           // action: reported to the menu-event handlers
  std::string text;         // action, submenu, standard
  std::string accelerator;  // action, standard: "CmdOrCtrl+," and the like; empty for none
  bool enabled = true;
  StandardAction standard = StandardAction::quit;  // standard
  std::vector<MenuItem> items;                     // submenu

  static MenuItem action(std::string id, std::string text, std::string accelerator = {});
  static MenuItem separator();
  static MenuItem submenu(std::string text, std::vector<MenuItem> items);
  static MenuItem standard_item(StandardAction action, std::string text,
                                std::string accelerator = {});
};

struct Menu {
  std::vector<MenuItem> items;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::string icon_png;           // the PNG file's bytes
  bool icon_is_template = false;  // drawn in the panel's own colours where the desktop can
  Menu menu;
};

class MenusAndTray {
 public:
  MenusAndTray() = default;
  MenusAndTray(const MenusAndTray&) = delete;
  MenusAndTray& operator=(const MenusAndTray&) = delete;
  virtual ~MenusAndTray();

  // Every handler sees every click on an action item of either menu, on the main thread. Set
  // before run, or on the main thread while it runs.
  virtual void add_menu_event_handler(std::function<void(std::string_view item_id)> handler) = 0;

  // The shell's standard menu bar: a first submenu named after the application (close window,
  // a separator, quit), then the edit and window submenus.
  virtual Menu default_menu_bar() = 0;
  // Main thread. Installs the application menu.
  virtual ShellResult<> set_app_menu(Menu menu) = 0;
  // Main thread. Shows the tray icon with its menu; one tray per id.
  virtual ShellResult<> create_tray(const TrayOptions& options) = 0;
  // Main thread. Whether the desktop shows tray icons at all now: some host holds the system
  // tray or watches status notifiers. Where none does (a stock desktop without an extension for
  // them), a tray icon is made but seen nowhere. Never fails.
  virtual bool tray_hosted() = 0;
};

}  // namespace corvane::platform
