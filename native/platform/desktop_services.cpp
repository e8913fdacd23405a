/*
 * Holds the process-wide set of platform objects and its installation count under one mutex.
 * Readers receive copies, so their shared references outlive a replacement.
 */
#include "platform/desktop_services.hpp"

#include <mutex>
#include <utility>

namespace corvane::platform {
namespace {

struct Installed {
  std::mutex mu;
  DesktopServices services;
  std::uint64_t installations = 0;
};

Installed& installed() {
  static Installed state;
  return state;
}

}  // namespace

void install_desktop_services(DesktopServices services) {
  Installed& state = installed();
  // Declared before the lock, so the old set is destroyed after the mutex is released and its
  // destructors may call back here.
  DesktopServices replaced;
  std::lock_guard<std::mutex> lock(state.mu);
  replaced = std::exchange(state.services, std::move(services));
  ++state.installations;
}

std::uint64_t desktop_services_installation() {
  Installed& state = installed();
  std::lock_guard<std::mutex> lock(state.mu);
  return state.installations;
}

DesktopServices desktop_services() {
  Installed& state = installed();
  std::lock_guard<std::mutex> lock(state.mu);
  return state.services;
}

}  // namespace corvane::platform
