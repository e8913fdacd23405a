#include "platform/updater.hpp"

namespace corvane::platform {

// The key function lives with the interface, so that every implementation's library (the
// simulated one as well as this system's) finds the interface's type information here.
Updater::~Updater() = default;

}  // namespace corvane::platform
