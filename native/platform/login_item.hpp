// The application's own login item: whether the desktop session starts the application when the
// user logs in, and the switch that registers or removes it.
//
// The platform, not the application's settings, is the authority on this state: implementations
// keep nothing between calls and look at the system afresh every time, so two objects over the
// same system agree. Every method may be called from any thread; concurrent changes are not
// ordered (the last one wins). Objects are not copyable.
#pragma once

#include <memory>

namespace corvane::platform {

// The status values and their numbers are those the login-item functions of the native layer
// reason about.
enum class LoginItemStatus {
  not_registered = 0,     // no entry: the application does not start at login
  enabled = 1,            // the entry exists and the session will start the application
  requires_approval = 2,  // the entry exists but the user must allow it in the desktop settings
  not_found = 3,          // the item cannot be had (no place for it, or something else is there)
};

class LoginItem {
 public:
  LoginItem() = default;
  LoginItem(const LoginItem&) = delete;
  LoginItem& operator=(const LoginItem&) = delete;
  virtual ~LoginItem();

  // The current status. Never fails: a state that cannot be determined is not_found.
  virtual LoginItemStatus status() = 0;

  // Registers the item. True when the system accepted the registration; that alone does not
  // make it enabled (approval may still be needed), so callers read status() afterwards. On
  // failure the item is as the system left it.
  virtual bool register_item() = 0;

  // Removes the registration. True when the system accepted the removal; on failure the item is
  // as the system left it.
  virtual bool unregister_item() = 0;
};

}  // namespace corvane::platform
