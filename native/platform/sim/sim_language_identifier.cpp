/*
 * Notes each text before looking it up by exact match, so a text without a code is still recorded
 * and answers nothing.
 */
#include "platform/sim/sim_language_identifier.hpp"

namespace corvane::platform {

void SimLanguageIdentifier::set_language(std::string text, std::string code) {
  languages_[std::move(text)] = std::move(code);
}

std::optional<std::string> SimLanguageIdentifier::dominant_language(std::string_view text) const {
  asked_.emplace_back(text);
  auto it = languages_.find(text);
  if (it == languages_.end()) return std::nullopt;
  return it->second;
}

}  // namespace corvane::platform
