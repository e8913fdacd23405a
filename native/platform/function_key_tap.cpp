/*
 * Defines the defaulted virtual destructors of both interfaces outside their classes.
 */
#include "platform/function_key_tap.hpp"

namespace corvane::platform {

EventTap::~EventTap() = default;
FunctionKeyTap::~FunctionKeyTap() = default;

}  // namespace corvane::platform
