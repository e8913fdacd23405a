#include "platform/login_item.hpp"

#include "platform/default_instance.hpp"
#include "platform/linux/xdg_autostart_login_item.hpp"

namespace corvane::platform {
namespace {

DefaultInstance<LoginItem>& instance() {
  static DefaultInstance<LoginItem> slot([]() -> std::shared_ptr<LoginItem> {
    return std::make_shared<XdgAutostartLoginItem>(xdg_autostart_options_from_environment());
  });
  return slot;
}

}  // namespace

LoginItem::~LoginItem() = default;

std::shared_ptr<LoginItem> default_login_item() { return instance().get(); }

void set_default_login_item(std::shared_ptr<LoginItem> item) { instance().set(std::move(item)); }

}  // namespace corvane::platform
