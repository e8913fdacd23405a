#include "zarqo/launch_at_login.h"

#include "platform/platform.hpp"

using corvane::platform::LoginItemStatus;

namespace {

int32_t set_launch_at_login(bool enabled) {
  auto item = corvane::platform::installed_platform().login_item;
  if (!item) return 1;
  LoginItemStatus status = item->status();
  if (enabled) {
    if (status != LoginItemStatus::enabled && !item->register_item()) return 1;
    return item->status() == LoginItemStatus::enabled ? 0 : 1;
  }
  // An item waiting for approval is registered too, so it is removed as well.
  if (status == LoginItemStatus::enabled || status == LoginItemStatus::requires_approval) {
    if (!item->unregister_item()) return 1;
  }
  return item->status() == LoginItemStatus::not_registered ? 0 : 1;
}

}  // namespace

// Nothing may unwind into a C caller: an exception (out of memory) counts as "not enabled" and
// as a failed change.
extern "C" int32_t zarqo_launch_at_login_enabled(void) {
  try {
    auto item = corvane::platform::installed_platform().login_item;
    return item && item->status() == LoginItemStatus::enabled ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int32_t zarqo_set_launch_at_login(bool enabled) {
  try {
    return set_launch_at_login(enabled);
  } catch (...) {
    return 1;
  }
}
