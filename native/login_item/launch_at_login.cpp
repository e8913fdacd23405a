#include "zarqo/launch_at_login.h"

#include "platform/platform.hpp"

using corvane::platform::LoginItemStatus;

namespace {

int32_t set_launch_at_login(bool enabled) {
  auto item = corvane::platform::installed_platform().login_item;
  if (!item) return ZARQO_LAUNCH_AT_LOGIN_NOT_SET;
  LoginItemStatus status = item->status();
  if (enabled) {
    if (status != LoginItemStatus::enabled && !item->register_item())
      return ZARQO_LAUNCH_AT_LOGIN_NOT_SET;
    return item->status() == LoginItemStatus::enabled ? ZARQO_LAUNCH_AT_LOGIN_SET
                                                      : ZARQO_LAUNCH_AT_LOGIN_NOT_SET;
  }
  // An item waiting for approval is registered too, so it is removed as well.
  if (status == LoginItemStatus::enabled || status == LoginItemStatus::requires_approval) {
    if (!item->unregister_item()) return ZARQO_LAUNCH_AT_LOGIN_NOT_SET;
  }
  return item->status() == LoginItemStatus::not_registered ? ZARQO_LAUNCH_AT_LOGIN_SET
                                                           : ZARQO_LAUNCH_AT_LOGIN_NOT_SET;
}

}  // namespace

// Nothing may unwind into a C caller: an exception (out of memory) counts as "not enabled" and
// as a failed change.
extern "C" int32_t zarqo_launch_at_login_enabled(void) {
  try {
    auto item = corvane::platform::installed_platform().login_item;
    return item && item->status() == LoginItemStatus::enabled ? ZARQO_LAUNCH_AT_LOGIN_ENABLED
                                                              : ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED;
  } catch (...) {
    return ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED;
  }
}

extern "C" int32_t zarqo_set_launch_at_login(bool enabled) {
  try {
    return set_launch_at_login(enabled);
  } catch (...) {
    return ZARQO_LAUNCH_AT_LOGIN_NOT_SET;
  }
}
