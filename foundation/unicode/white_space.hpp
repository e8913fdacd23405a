// Trimming and splitting text at Unicode White_Space (see properties.hpp for the list).
//
// The results are views into the argument: they stay valid as long as the text they came from,
// and their offsets in it are `piece.data() - text.data()`. Splitting treats a run of white
// space as one separator and yields no empty pieces.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::unicode {

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// Yields the white-space-separated pieces of a text one at a time, without allocating.
class WhiteSpaceSplitter {
 public:
  explicit WhiteSpaceSplitter(std::string_view text) : rest_(text) {}
  // The next piece, or nothing when the text is used up.
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

std::vector<std::string_view> split_white_space(std::string_view text);

// The number of pieces `split_white_space` would yield.
std::size_t count_white_space_words(std::string_view text);

}  // namespace corvane::unicode
