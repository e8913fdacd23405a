// The tray's icon: a 32 x 32 PNG of 8-bit RGBA pixels, a black glyph on a transparent
// background, built into the executable (the build generates its definition from
// src/lib/tray_icon.png).
#pragma once

#include <string_view>

namespace corvane::lib {

std::string_view tray_icon_png();

}  // namespace corvane::lib
