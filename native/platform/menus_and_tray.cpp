/*
 * Builds menu items by kind, each factory filling only the fields that its kind uses.
 */
#include "platform/menus_and_tray.hpp"

#include <utility>

namespace corvane::platform {

MenuItem MenuItem::action(std::string id, std::string text, std::string accelerator) {
  MenuItem item;
  item.kind = Kind::action;
  item.id = std::move(id);
  item.text = std::move(text);
  item.accelerator = std::move(accelerator);
  return item;
}

// The unset fields keep their defaults, so even a separator carries StandardAction::quit; code
// must look at kind before it reads standard.
MenuItem MenuItem::separator() {
  MenuItem item;
  item.kind = Kind::separator;
  return item;
}

MenuItem MenuItem::submenu(std::string text, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = Kind::submenu;
  item.text = std::move(text);
  item.items = std::move(items);
  return item;
}

MenuItem MenuItem::standard_item(StandardAction action, std::string text, std::string accelerator) {
  MenuItem item;
  item.kind = Kind::standard;
  item.standard = action;
  item.text = std::move(text);
  item.accelerator = std::move(accelerator);
  return item;
}

}  // namespace corvane::platform
