// Writing the text into the field through accessibility, for when the clipboard cannot be used.
// Status codes are those of zarqo_insertion_direct.
#pragma once

#include <cstdint>
#include <string_view>

#include "insertion/insertion_target.hpp"

namespace corvane::native {

std::int32_t direct_write(InsertionTarget& target, std::string_view text);

}  // namespace corvane::native
