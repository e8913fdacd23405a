/*
 * Defines the interface's defaulted virtual destructor outside the class body.
 */
#include "platform/color_scheme.hpp"

namespace corvane::platform {

ColorScheme::~ColorScheme() = default;

}  // namespace corvane::platform
