/*
 * Narrows the built-in languages to those the speech recogniser lists. The list arrives as JSON
 * text, is parsed into identifiers, and each built-in row is then compared with them; a failure on
 * the way yields an empty result.
 */
#include "settings/supported_languages.hpp"

#include <nlohmann/json.hpp>

#include "base/json_reader.hpp"
#include "unicode/utf8.hpp"
#include "zarqo/speech.h"

namespace corvane::settings {
namespace {

char fold(char c) {
  if (c == '_') return '-';
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

bool names_locale(std::string_view identifier, std::string_view locale) {
  // Folding maps one character to one, so differing lengths cannot match: "es" never names
  // "es-ES".
  if (identifier.size() != locale.size()) return false;
  for (std::size_t i = 0; i < locale.size(); ++i) {
    if (fold(identifier[i]) != fold(locale[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<LanguageOption> languages_matching_locales(
    const std::vector<std::string>& identifiers) {
  std::vector<LanguageOption> kept;
  for (LanguageOption& option : language_options()) {
    for (const std::string& identifier : identifiers) {
      if (names_locale(identifier, option.locale)) {
        kept.push_back(std::move(option));
        // The row has been moved from, so it must not be compared again; stopping also keeps it
        // single when both es_ES and es-ES are listed.
        break;
      }
    }
  }
  return kept;
}

std::vector<LanguageOption> supported_languages_from_locale_list(
    std::string_view locale_list_json) {
  auto parsed = json::parse_strict(unicode::to_valid_utf8(locale_list_json));
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> identifiers;
  identifiers.reserve(parsed->size());
  for (const auto& element : *parsed) {
    // One element that is not a string discards the whole list, including identifiers already
    // collected.
    if (!element.is_string()) return {};
    identifiers.push_back(element.get<std::string>());
  }
  return languages_matching_locales(identifiers);
}

std::vector<LanguageOption> supported_languages() {
  char* out = nullptr;
  const std::int32_t status = zarqo_speech_supported_locales(&out);
  if (out == nullptr) return {};
  const std::string text(out);
  // The text is copied first, and the buffer is freed before the status check so that a failure
  // that still hands one out does not leak it.
  zarqo_speech_free(out);
  if (status != ZARQO_SPEECH_OK) return {};
  return supported_languages_from_locale_list(text);
}

}  // namespace corvane::settings
