/*
 * Records the pane before deciding the outcome.
 */
#include "platform/sim/sim_opener.hpp"

namespace corvane::platform {

expected<SettingsOpened, SettingsError> SimOpener::open_settings(SettingsPane pane) {
  MutexLock lock(mutex_);
  opened_.push_back(pane);
  // A set failure goes before the answer but doesn't replace it: once the failure is cleared,
  // opens give the last answer set, or a window if none was.
  if (failure_) return unexpected(SettingsError{*failure_, "the simulated desktop refused"});
  return answer_;
}

void SimOpener::answer(SettingsOpened opened) {
  MutexLock lock(mutex_);
  answer_ = opened;
}

void SimOpener::fail_with(std::optional<SettingsFailure> failure) {
  MutexLock lock(mutex_);
  failure_ = failure;
}

std::vector<SettingsPane> SimOpener::opened() const {
  MutexLock lock(mutex_);
  return opened_;
}

}  // namespace corvane::platform
