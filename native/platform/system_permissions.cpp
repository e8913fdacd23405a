/*
 * Defines the interface's destructor out of line, beside its vtable.
 */
#include "platform/system_permissions.hpp"

namespace corvane::platform {

SystemPermissions::~SystemPermissions() = default;

}  // namespace corvane::platform
