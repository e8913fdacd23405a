/*
 * Holds the out-of-line virtual destructor of the event delivery interface.
 */
#include "platform/window_events.hpp"

namespace corvane::platform {

WindowEvents::~WindowEvents() = default;

}  // namespace corvane::platform
