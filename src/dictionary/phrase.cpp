/*
 * Turns raw user text into a checked, trimmed phrase and into the lowercased key that phrases are
 * compared by.
 */
#include "dictionary/phrase.hpp"

#include "unicode/case.hpp"
#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::dictionary {

expected<std::string, PhraseRejection> validate_phrase(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return unexpected(PhraseRejection::empty);
  std::size_t characters = 0;
  for (const auto cp : unicode::code_points(trimmed)) {
    if (unicode::is_control(cp.value)) return unexpected(PhraseRejection::control_character);
    ++characters;
  }
  // Length is judged only after the loop, so a control character anywhere wins over excess length.
  if (characters > kMaxPhraseCharacters) return unexpected(PhraseRejection::too_long);
  return std::string(trimmed);
}

std::string normalize_phrase(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  unicode::WhiteSpaceSplitter pieces(text);
  while (auto piece = pieces.next()) {
    // The separator goes before later pieces only: "  Foo   Bar " gives "foo bar", blank text
    // gives "".
    if (!joined.empty()) joined += ' ';
    joined += *piece;
  }
  return unicode::to_lower(joined);
}

}  // namespace corvane::dictionary
