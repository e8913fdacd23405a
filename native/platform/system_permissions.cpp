#include "platform/system_permissions.hpp"

#include "platform/default_instance.hpp"
#include "platform/linux/linux_system_permissions.hpp"

namespace corvane::platform {
namespace {

DefaultInstance<SystemPermissions>& instance() {
  static DefaultInstance<SystemPermissions> slot([]() -> std::shared_ptr<SystemPermissions> {
    return std::make_shared<LinuxSystemPermissions>();
  });
  return slot;
}

}  // namespace

SystemPermissions::~SystemPermissions() = default;

std::shared_ptr<SystemPermissions> default_system_permissions() { return instance().get(); }

void set_default_system_permissions(std::shared_ptr<SystemPermissions> permissions) {
  instance().set(std::move(permissions));
}

}  // namespace corvane::platform
