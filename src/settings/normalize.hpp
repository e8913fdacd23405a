// The invariant every loaded or saved settings record satisfies: the language is specific, the
// saved languages hold at least one code, every code is a built-in locale (canonical form), no
// code occurs twice, and the language is one of them.
#pragma once

#include "settings/app_settings.hpp"

namespace corvane::settings {

// Gives the record back with its languages normalised; other fields are unchanged. Saved
// entries without a canonical code, and repeats, are dropped in order; an empty list becomes the
// canonical language (or "en-US"); the language becomes its canonical code when that is saved,
// otherwise the first saved language.
AppSettings normalize_languages(AppSettings settings);

}  // namespace corvane::settings
