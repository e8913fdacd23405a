/*
 * Defines the interface's destructor, virtual so that implementations can be destroyed through it.
 */
#include "platform/wake_notice.hpp"

namespace corvane::platform {

WakeNotice::~WakeNotice() = default;

}  // namespace corvane::platform
