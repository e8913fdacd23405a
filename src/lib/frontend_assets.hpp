// The front end's build output, built into the program: the page, its script, its style sheet,
// its font and the font's licence, each compressed with Brotli. The definition is generated at
// build time from frontend/ (cmake/parts/frontend.cmake).
#pragma once

#include <span>

#include "platform/embedded_assets.hpp"

namespace corvane::lib {

std::span<const platform::EmbeddedAsset> frontend_assets();

}  // namespace corvane::lib
