// The page the application's windows show while its front end is not part of the build: one
// static document, "/index.html", that says so. It runs no script and loads nothing else.
#pragma once

#include "platform/page_assets.hpp"

namespace corvane::lib {

platform::PageAssets builtin_page_assets();

}  // namespace corvane::lib
