#include "platform/platform.hpp"

#include <utility>

#include "base/mutex.hpp"

namespace corvane::platform {
namespace {

struct Installed {
  Mutex mu;
  Platform platform GUARDED_BY(mu);
  std::uint64_t installations GUARDED_BY(mu) = 0;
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
  MutexLock lock(state.mu);
  replaced = std::exchange(state.platform, std::move(platform));
  ++state.installations;
}

std::uint64_t platform_installation() {
  Installed& state = installed();
  MutexLock lock(state.mu);
  return state.installations;
}

Platform installed_platform() {
  Installed& state = installed();
  MutexLock lock(state.mu);
  return state.platform;
}

}  // namespace corvane::platform
