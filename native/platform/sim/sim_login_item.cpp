/*
 * Counts each register or unregister call before deciding its outcome, so refused calls show in
 * the counts too.
 */
#include "platform/sim/sim_login_item.hpp"

namespace corvane::platform {

LoginItemStatus SimLoginItem::status() {
  MutexLock lock(mutex_);
  return status_;
}

bool SimLoginItem::register_item() {
  MutexLock lock(mutex_);
  ++register_calls_;
  // A refusal leaves the status as it was. An accepted call may still end in requires_approval, so
  // true doesn't by itself mean enabled.
  if (!behaviour_.register_succeeds) return false;
  status_ = behaviour_.after_register;
  return true;
}

bool SimLoginItem::unregister_item() {
  MutexLock lock(mutex_);
  ++unregister_calls_;
  if (!behaviour_.unregister_succeeds) return false;
  status_ = behaviour_.after_unregister;
  return true;
}

void SimLoginItem::set_status(LoginItemStatus status) {
  MutexLock lock(mutex_);
  status_ = status;
}

int SimLoginItem::register_calls() const {
  MutexLock lock(mutex_);
  return register_calls_;
}

int SimLoginItem::unregister_calls() const {
  MutexLock lock(mutex_);
  return unregister_calls_;
}

}  // namespace corvane::platform
