// The key code of the paste keystroke for the current keyboard layout: the key that types "v"
// while the paste modifier is held, so that layouts which rearrange keys under that modifier
// still paste. Kept up to date when the user switches layouts.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"

namespace corvane::native {

// Sets up the layout observer and computes the code; on the main thread, once per installed
// desktop. Off the main thread it queues itself there and returns.
void initialize_paste_key(const platform::Platform& services);

// The current paste key code; the desktop's default until it has been computed.
std::uint16_t paste_key_code(platform::Desktop& desktop);

// The code for the current layout, computed now.
std::uint16_t compute_paste_key_code(platform::Desktop& desktop);

}  // namespace corvane::native
