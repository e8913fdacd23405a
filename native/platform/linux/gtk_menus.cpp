/*
 * Builds GTK menus from the menu model by recursion. Both entry points check every accelerator
 * first, then append one widget per item, and each item that can be activated carries a binding
 * that leads its "activate" signal to the caller's callbacks.
 */
#include "platform/linux/gtk_menus.hpp"

#include <array>
#include <string_view>

#include "platform/accelerator.hpp"

namespace corvane::platform {
namespace {

// Belongs to the signal connection, which frees it through `free_binding` when the widget goes.
// The id is a copy, so the menu model may be gone by then; `actions` is only borrowed.
struct ItemBinding {
  const MenuActions* actions;
  MenuItem::Kind kind;
  std::string id;
  StandardAction standard;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* binding = static_cast<ItemBinding*>(data);
  // An empty callback makes the activation do nothing.
  if (binding->kind == MenuItem::Kind::action && binding->actions->on_action) {
    binding->actions->on_action(binding->id);
  } else if (binding->kind == MenuItem::Kind::standard && binding->actions->on_standard) {
    binding->actions->on_standard(binding->standard);
  }
}

void free_binding(gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); }

// A one-character key such as "a" is converted from its character code; a longer one is looked up
// by its keysym name.
guint keyval_for(const std::string& key) {
  if (key.size() == 1) return gdk_unicode_to_keyval(static_cast<guint32>(key[0]));
  return gdk_keyval_from_name(std::string(keysym_name(key)).c_str());
}

GdkModifierType modifiers_for(const Accelerator& accelerator) {
  // An int, since or-ing C enum values gives one in C++: control with shift is 4 | 1 = 5.
  int mods = 0;
  if (accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.super_key) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

// Answers a floating reference, which the shell it is appended to takes over. Separators and
// submenus return early, so they get no binding and no accelerator.
GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accel_group,
                      const MenuActions* actions) {
  if (item.kind == MenuItem::Kind::separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == MenuItem::Kind::submenu) {
    GtkWidget* submenu = gtk_menu_new();
    // Nested menus get the same group, as their items' accelerators are added to it.
    if (accel_group) gtk_menu_set_accel_group(GTK_MENU(submenu), accel_group);
    for (const MenuItem& child : item.items) {
      gtk_menu_shell_append(GTK_MENU_SHELL(submenu), build_item(child, accel_group, actions));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    return widget;
  }
  auto* binding = new ItemBinding{actions, item.kind, item.id, item.standard};
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), binding, free_binding,
                        GConnectFlags(0));
  if (accel_group && !item.accelerator.empty()) {
    // Checked beforehand by check_menu_accelerators.
    if (auto parsed = parse_accelerator(item.accelerator)) {
      // The key emits "activate" as a click does, so both end in `on_activate`; the visible flag
      // shows the shortcut beside the label.
      gtk_widget_add_accelerator(widget, "activate", accel_group, keyval_for(parsed->key),
                                 modifiers_for(*parsed), GTK_ACCEL_VISIBLE);
    }
  }
  return widget;
}

}  // namespace

ShellResult<GtkWidget*> build_menu_bar(const Menu& menu, GtkAccelGroup* accel_group,
                                       const MenuActions* actions) {
  // Comes before any widget is made, so an error leaves nothing to destroy. It also matters
  // because `build_item` silently leaves out an accelerator it cannot parse.
  if (auto checked = check_menu_accelerators(menu.items); !checked) {
    return unexpected(checked.error());
  }
  GtkWidget* bar = gtk_menu_bar_new();
  for (const MenuItem& item : menu.items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(item, accel_group, actions));
  }
  return bar;
}

ShellResult<GtkWidget*> build_menu(const std::vector<MenuItem>& items, GtkAccelGroup* accel_group,
                                   const MenuActions* actions) {
  if (auto checked = check_menu_accelerators(items); !checked) return unexpected(checked.error());
  GtkWidget* menu = gtk_menu_new();
  // A plain menu takes the group itself, as `build_item` does for submenus; the menu bar has no
  // such call.
  if (accel_group) gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
  for (const MenuItem& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(item, accel_group, actions));
  }
  return menu;
}

}  // namespace corvane::platform
