/*
 * Looks up an embedded icon by exact path, scanning the list and answering empty bytes without a
 * match.
 */
#include "lib/bundle_icons.hpp"

namespace corvane::lib {

std::string_view bundle_icon_png(std::string_view path) {
  for (const BundleIcon& icon : bundle_icons()) {
    if (icon.path == path) return icon.png;
  }
  return {};
}

std::string_view tray_icon_png() { return bundle_icon_png(kTrayIconPath); }

}  // namespace corvane::lib
