// GTK menu widgets built from the shell's menu model: a menu bar for a window and a plain menu
// for the tray. Activating an action item calls `on_action` with its id; a standard item calls
// `on_standard` with its action. Accelerators are added to `accel_group` when one is given
// (menu bars); tray menus have none. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/menus_and_tray.hpp"

namespace corvane::platform {

struct MenuActions {
  std::function<void(const std::string& id)> on_action;
  std::function<void(StandardAction action)> on_standard;
};

// `actions` must outlive the widgets. Answers a floating widget reference, or an error for an
// accelerator that cannot be parsed (nothing is built then).
ShellResult<GtkWidget*> build_menu_bar(const Menu& menu, GtkAccelGroup* accel_group,
                                       const MenuActions* actions);
ShellResult<GtkWidget*> build_menu(const std::vector<MenuItem>& items, GtkAccelGroup* accel_group,
                                   const MenuActions* actions);

}  // namespace corvane::platform
