// A scripted login item for tests: a status that the test sets, register and unregister calls
// that succeed or fail as told and move the status to what the test says the system would, and
// a count of those calls. Thread-safe.
#pragma once

#include "base/mutex.hpp"
#include "platform/login_item.hpp"

namespace corvane::platform {

class SimLoginItem : public LoginItem {
 public:
  struct Behaviour {
    bool register_succeeds = true;
    // The status after an accepted registration (requires_approval models a system that still
    // wants the user's consent).
    LoginItemStatus after_register = LoginItemStatus::enabled;
    bool unregister_succeeds = true;
    LoginItemStatus after_unregister = LoginItemStatus::not_registered;
  };

  explicit SimLoginItem(LoginItemStatus initial = LoginItemStatus::not_registered)
      : status_(initial) {}
  SimLoginItem(LoginItemStatus initial, Behaviour behaviour)
      : status_(initial), behaviour_(behaviour) {}

  LoginItemStatus status() override;
  bool register_item() override;
  bool unregister_item() override;

  void set_status(LoginItemStatus status);
  int register_calls() const;
  int unregister_calls() const;

 private:
  mutable Mutex mutex_;
  LoginItemStatus status_ GUARDED_BY(mutex_);
  Behaviour behaviour_ GUARDED_BY(mutex_);
  int register_calls_ GUARDED_BY(mutex_) = 0;
  int unregister_calls_ GUARDED_BY(mutex_) = 0;
};

}  // namespace corvane::platform
