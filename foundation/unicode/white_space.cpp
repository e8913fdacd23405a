/*
 * Trims and splits text at white space by moving byte offsets over whole scalars, so a cut never
 * lands inside a multi-byte character. Splitting and counting both run the same splitter, which
 * keeps their results in step.
 */
#include "unicode/white_space.hpp"

#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"

namespace corvane::unicode {
namespace {

// Byte offset of the first scalar at or after `at` that is (or is not) white space.
std::size_t skip(std::string_view text, std::size_t at, bool white) {
  while (at < text.size()) {
    const CodePoint cp = decode_at(text, at);
    // With `white` true this passes over white space, with false over everything else; it returns
    // text.size() if nothing stops it.
    if (is_white_space(cp.value) != white) break;
    at += cp.size;
  }
  return at;
}

}  // namespace

std::string_view trim_start(std::string_view text) { return text.substr(skip(text, 0, true)); }

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Decoding backwards touches only the trailing white space and one scalar before it.
    const CodePoint cp = decode_before(text, end);
    if (!is_white_space(cp.value)) break;
    end -= cp.size;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::optional<std::string_view> WhiteSpaceSplitter::next() {
  const std::size_t start = skip(rest_, 0, true);
  // Only white space was left; emptying the rest makes later calls return nothing too.
  if (start == rest_.size()) {
    rest_ = {};
    return std::nullopt;
  }
  const std::size_t end = skip(rest_, start, false);
  const std::string_view piece = rest_.substr(start, end - start);
  // The separator stays in front of the rest until the next call skips it: " a b" yields "a" and
  // leaves " b".
  rest_ = rest_.substr(end);
  return piece;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  WhiteSpaceSplitter splitter(text);
  while (const auto piece = splitter.next()) pieces.push_back(*piece);
  return pieces;
}

std::size_t count_white_space_words(std::string_view text) {
  std::size_t count = 0;
  WhiteSpaceSplitter splitter(text);
  while (splitter.next()) ++count;
  return count;
}

}  // namespace corvane::unicode
