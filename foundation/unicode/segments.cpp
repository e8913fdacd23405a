#include "unicode/segments.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "unicode/properties.hpp"

namespace corvane::unicode {
namespace {

enum class Kind { Grapheme, Word };

// Creating a break iterator loads and compiles its rules, which costs far more than segmenting a
// transcript, so each thread clones one from a process-wide prototype and keeps it.
std::unique_ptr<icu::BreakIterator> make_prototype(Kind kind) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      kind == Kind::Grapheme
          ? icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status)
          : icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) {
    // The rules and dictionaries are compiled into ICU's data library; only exhausted memory
    // can get here, and there is no meaningful way to go on segmenting text.
    std::fprintf(stderr, "[unicode] break iterator unavailable: %s\n", u_errorName(status));
    std::abort();
  }
  return iterator;
}

icu::BreakIterator& iterator_for(Kind kind) {
  static const std::unique_ptr<icu::BreakIterator> grapheme_prototype =
      make_prototype(Kind::Grapheme);
  static const std::unique_ptr<icu::BreakIterator> word_prototype = make_prototype(Kind::Word);
  thread_local const std::unique_ptr<icu::BreakIterator> grapheme(grapheme_prototype->clone());
  thread_local const std::unique_ptr<icu::BreakIterator> word(word_prototype->clone());
  return kind == Kind::Grapheme ? *grapheme : *word;
}

// One thread's iterator bound to a caller's text for the length of one call. The iterator reads
// the UTF-8 bytes in place (its positions are byte offsets) and is left bound to an empty text
// afterwards, so that it never refers to text that no longer exists.
class BoundIterator {
 public:
  BoundIterator(Kind kind, std::string_view text) : iterator_(iterator_for(kind)) {
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
    iterator_.setText(&text_, status);
    bound_ = U_SUCCESS(status);
  }
  ~BoundIterator() {
    UErrorCode status = U_ZERO_ERROR;
    UText empty = UTEXT_INITIALIZER;
    utext_openUTF8(&empty, "", 0, &status);
    iterator_.setText(&empty, status);
    utext_close(&empty);
    utext_close(&text_);
  }
  BoundIterator(const BoundIterator&) = delete;
  BoundIterator& operator=(const BoundIterator&) = delete;

  bool bound() const { return bound_; }
  icu::BreakIterator* operator->() { return &iterator_; }

 private:
  icu::BreakIterator& iterator_;
  UText text_ = UTEXT_INITIALIZER;
  bool bound_ = false;
};

// Calls `visit(start, end)` for every segment of the text, in order.
template <class Visit>
void for_each_segment(Kind kind, std::string_view text, Visit&& visit) {
  if (text.empty()) return;
  BoundIterator iterator(kind, text);
  if (!iterator.bound()) return;
  int32_t start = iterator->first();
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
       start = end, end = iterator->next()) {
    visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
  }
}

}  // namespace

std::size_t first_grapheme_size(std::string_view text) {
  if (text.empty()) return 0;
  BoundIterator iterator(Kind::Grapheme, text);
  const int32_t end = iterator.bound() ? iterator->following(0) : icu::BreakIterator::DONE;
  return end == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(end);
}

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
  std::vector<std::size_t> boundaries{0};
  for_each_segment(Kind::Grapheme, text,
                   [&](std::size_t, std::size_t end) { boundaries.push_back(end); });
  return boundaries;
}

std::size_t grapheme_count(std::string_view text) {
  std::size_t count = 0;
  for_each_segment(Kind::Grapheme, text, [&](std::size_t, std::size_t) { ++count; });
  return count;
}

std::vector<std::string_view> word_segments(std::string_view text) {
  std::vector<std::string_view> segments;
  for_each_segment(Kind::Word, text, [&](std::size_t start, std::size_t end) {
    segments.push_back(text.substr(start, end - start));
  });
  return segments;
}

std::vector<std::string_view> alphanumeric_words(std::string_view text) {
  std::vector<std::string_view> words;
  for_each_segment(Kind::Word, text, [&](std::size_t start, std::size_t end) {
    const std::string_view segment = text.substr(start, end - start);
    if (contains_alphanumeric(segment)) words.push_back(segment);
  });
  return words;
}

std::size_t count_alphanumeric_words(std::string_view text) {
  std::size_t count = 0;
  for_each_segment(Kind::Word, text, [&](std::size_t start, std::size_t end) {
    if (contains_alphanumeric(text.substr(start, end - start))) ++count;
  });
  return count;
}

}  // namespace corvane::unicode
