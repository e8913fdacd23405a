/*
 * Compiles the patterns in order, so a pattern's index is its position in the sources, and
 * searches by resetting a matcher on the subject converted to UTF-16. `search` makes a new matcher
 * per call, while callers that keep one use find_in directly. An ICU error during a search counts
 * as no match.
 */
#include "summary/pattern_list.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvane::summary {

PatternList::PatternList(std::span<const PatternSource> sources) {
  compiled_.reserve(sources.size());
  for (const PatternSource& source : sources) {
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        to_utf16(source.text), source.case_sensitive ? 0 : UREGEX_CASE_INSENSITIVE, where, status));
    if (U_FAILURE(status) || !pattern) {
      std::fprintf(stderr, "summary pattern does not compile: %.*s\n",
                   static_cast<int>(source.text.size()), source.text.data());
      std::abort();
    }
    compiled_.push_back(std::move(pattern));
  }
}

std::unique_ptr<icu::RegexMatcher> PatternList::matcher(std::size_t index) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_[index]->matcher(status));
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

bool PatternList::search(std::size_t index, std::string_view text) const {
  const std::unique_ptr<icu::RegexMatcher> found = matcher(index);
  return found != nullptr && find_in(*found, to_utf16(text));
}

icu::UnicodeString to_utf16(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

bool find_in(icu::RegexMatcher& matcher, const icu::UnicodeString& subject) {
  UErrorCode status = U_ZERO_ERROR;
  // Without the reset, a reused matcher would search on from its last match. It keeps a reference
  // to the subject, so its match state is usable only while the subject lives.
  matcher.reset(subject);
  const bool found = matcher.find(status);
  return U_SUCCESS(status) && found;
}

}  // namespace corvane::summary
