/*
 * Gives the interface's destructor its single out-of-line definition.
 */
#include "platform/login_item.hpp"

namespace corvane::platform {

LoginItem::~LoginItem() = default;

}  // namespace corvane::platform
