// The manifest of the speech model built into the application.
//
// Its exact bytes matter: their SHA-256 names the model directory and the download path.
#pragma once

#include <string_view>

namespace corvane::model_store {

// The built-in manifest text, pretty-printed with two-space indentation.
std::string_view builtin_manifest_text();

}  // namespace corvane::model_store
