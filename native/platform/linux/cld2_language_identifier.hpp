// Language identification with CLD2 (Compact Language Detector 2), the identifier of the speech
// worker on Linux. CLD2 is consulted in best-effort mode, so short texts get an answer too, and
// its languages are mapped to the built-in table's plain codes (Norwegian "no" becomes "nb",
// traditional Chinese "zh-Hant" becomes "zh").
#pragma once

#include <memory>

#include "platform/language_identifier.hpp"

namespace corvane::platform {

std::unique_ptr<LanguageIdentifier> make_cld2_language_identifier();

}  // namespace corvane::platform
