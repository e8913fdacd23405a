/*
 * Holds the out-of-line destructor that the settings interface declares.
 */
#include "platform/opener.hpp"

namespace corvane::platform {

Opener::~Opener() = default;

}  // namespace corvane::platform
