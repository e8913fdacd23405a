// The application's bundle icons, built into the executable (the build generates their
// definition from the PNG files in icons/): "icons/32x32.png", the tray's 32 x 32 glyph (8-bit
// RGBA, black on a transparent background), and "icons/128x128.png" and "icons/128x128@2x.png"
// (256 x 256), the application's picture that the windows give the desktop beside the built-in
// 32 x 32 window icon.
#pragma once

#include <span>
#include <string_view>

namespace corvane::lib {

inline constexpr std::string_view kTrayIconPath = "icons/32x32.png";

struct BundleIcon {
  std::string_view path;  // as the configuration lists it
  std::string_view png;   // the file's bytes
};

// Every bundle icon, in the configuration's order.
std::span<const BundleIcon> bundle_icons();

// The bytes of the bundle icon at `path`; empty for a path that is not one.
std::string_view bundle_icon_png(std::string_view path);

// The tray's icon (the bundle icon at kTrayIconPath).
std::string_view tray_icon_png();

}  // namespace corvane::lib
