// Which built-in languages the on-device speech recogniser can transcribe here.
//
// The language pickers offer only the built-in rows that the recogniser's locale list also
// names. An identifier names a row when it equals the row's locale ignoring ASCII case, with
// "_" read as "-" (es_ES and EN-us name es-ES and en-US); only whole identifiers match, so a
// language without a region names nothing. No failure is reported: a list that cannot be had
// or read gives the empty list. Touches no application lock and no database. Safe to call from
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/languages.hpp"

namespace corvane::settings {

// The built-in rows named by some identifier, each once, in table order.
std::vector<LanguageOption> languages_matching_locales(const std::vector<std::string>& identifiers);

// The same over the recogniser's list as the speech functions hand it out: a JSON array of
// strings, read as UTF-8 with invalid sequences replaced. Any other text gives the empty list.
std::vector<LanguageOption> supported_languages_from_locale_list(std::string_view locale_list_json);

// The same over the list the speech functions answer now (zarqo_speech_supported_locales). Blocks
// while the list is fetched, at most 15 seconds; a fetch already in flight elsewhere, like any
// other failure, gives the empty list.
std::vector<LanguageOption> supported_languages();

}  // namespace corvane::settings
