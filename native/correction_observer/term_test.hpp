// Whether an edited term is worth a vocabulary entry: a shape that ordinary words do not have
// (letters mixed with digits, all capitals, a capital after the first character) or a spelling
// that the spell checker of the dictation's language does not know.
#pragma once

#include <string_view>

#include "platform/spell_checker.hpp"

namespace corvane::native {

// `term` and `language` are valid, non-empty UTF-8.
bool term_is_distinctive(std::string_view term, std::string_view language,
                         platform::SpellChecker* spell_checker);

}  // namespace corvane::native
