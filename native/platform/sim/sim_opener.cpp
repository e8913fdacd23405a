#include "platform/sim/sim_opener.hpp"

namespace corvane::platform {

expected<bool, std::error_code> SimOpener::open(std::string_view address) {
  std::lock_guard lock(mutex_);
  opened_.emplace_back(address);
  if (error_) return unexpected(*error_);
  return !unsuccessful_;
}

void SimOpener::exit_unsuccessfully(bool unsuccessful) {
  std::lock_guard lock(mutex_);
  unsuccessful_ = unsuccessful;
}

void SimOpener::fail_with(std::optional<std::error_code> error) {
  std::lock_guard lock(mutex_);
  error_ = error;
}

std::vector<std::string> SimOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace corvane::platform
