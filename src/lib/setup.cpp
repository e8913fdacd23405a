#include "lib/setup.hpp"

#include <utility>

#include "lib/menus.hpp"

namespace corvane::lib {

expected<void, std::string> setup_app(AppHandle& app,
                                      std::shared_ptr<bindings::EventRegistry> registry) {
  // Mounted before any window exists, so that emitters find events by their payload type.
  app.services.manage(std::move(registry));
  if (auto menu = install_app_menu(app); !menu) return unexpected(menu.error().message);
  if (auto tray = install_tray(app); !tray) return unexpected(tray.error().message);
  return {};
}

}  // namespace corvane::lib
