/*
 * Cleans the saved list first and then settles the current language against it, because that
 * choice depends on which codes remain.
 */
#include "settings/normalize.hpp"

#include <algorithm>

#include "settings/languages.hpp"

namespace corvane::settings {

AppSettings normalize_languages(AppSettings settings) {
  // Stays empty for auto and for an unknown code; both then end as the first saved language. With
  // language "fr" and saved "en", "xx", "en-US", the list becomes just "en-US" and so does the
  // language.
  std::optional<std::string_view> language;
  if (settings.language.language) language = canonical_language_code(*settings.language.language);

  std::vector<std::string> saved;
  for (const std::string& entry : settings.saved_languages) {
    auto code = canonical_language_code(entry);
    if (!code) continue;
    if (std::find(saved.begin(), saved.end(), *code) != saved.end()) continue;
    saved.emplace_back(*code);
  }
  if (saved.empty()) saved.emplace_back(language ? *language : std::string_view("en-US"));

  bool language_saved = language && std::find(saved.begin(), saved.end(), *language) != saved.end();
  // Copies the code out of `saved` before the next line moves the list away.
  settings.language = LanguageChoice::specific(std::string(language_saved ? *language : saved[0]));
  settings.saved_languages = std::move(saved);
  return settings;
}

}  // namespace corvane::settings
