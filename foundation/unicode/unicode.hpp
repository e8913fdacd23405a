// The Unicode toolkit of the core: everything the text rules need of Unicode, over ICU, on UTF-8
// text with byte offsets.
//
//   utf8.hpp           decoding at a byte offset, encoding, validation, lossy repair
//                      (`to_valid_utf8`), scalar counts (`scalar_count`)
//   properties.hpp     White_Space (the fixed list), Alphabetic, general category N, control
//   white_space.hpp    trimming and splitting at White_Space
//   case.hpp           full lower and upper case with the root locale, per text or per scalar
//   segments.hpp       extended grapheme clusters and word boundaries (with ICU's dictionaries
//                      for Han, kana, Thai and its neighbours; see there)
//   normalization.hpp  NFC
//
// Nothing here depends on the process locale or on ICU's default locale, and every function is
// safe to call from several threads at once.
#pragma once

#include "unicode/case.hpp"           // IWYU pragma: export
#include "unicode/normalization.hpp"  // IWYU pragma: export
#include "unicode/properties.hpp"     // IWYU pragma: export
#include "unicode/segments.hpp"       // IWYU pragma: export
#include "unicode/utf8.hpp"           // IWYU pragma: export
#include "unicode/white_space.hpp"    // IWYU pragma: export
