#include "platform/platform.hpp"

#include <mutex>
#include <utility>

namespace corvane::platform {
namespace {

struct Installed {
  std::mutex mu;
  Platform platform;
  std::uint64_t installations = 0;
};

Installed& installed() {
  static Installed state;
  return state;
}

}  // namespace

void install_platform(Platform platform) {
  Installed& state = installed();
  // The replaced value is let go after the lock, so that a facility's destructor may look again.
  Platform replaced;
  std::lock_guard<std::mutex> lock(state.mu);
  replaced = std::exchange(state.platform, std::move(platform));
  ++state.installations;
}

std::uint64_t platform_installation() {
  Installed& state = installed();
  std::lock_guard<std::mutex> lock(state.mu);
  return state.installations;
}

Platform installed_platform() {
  Installed& state = installed();
  std::lock_guard<std::mutex> lock(state.mu);
  return state.platform;
}

}  // namespace corvane::platform
