#include "platform/sim/sim_opener.hpp"

namespace corvane::platform {

expected<void, SettingsFailure> SimOpener::open_settings(SettingsPane pane) {
  MutexLock lock(mutex_);
  opened_.push_back(pane);
  if (failure_) return unexpected(*failure_);
  return {};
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
