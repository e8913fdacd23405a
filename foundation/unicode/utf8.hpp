// UTF-8 at the byte level: decoding one scalar value at a byte offset, encoding, validation,
// lossy repair of outside bytes and scalar counts.
//
// Text inside the core is UTF-8 in std::string / std::string_view, and every position is a byte
// offset. Bytes from outside (C callers, pipes, files) are repaired once with `to_valid_utf8`;
// the decoders below still never fail on ill-formed input: an ill-formed sequence decodes as
// U+FFFD covering its maximal subpart (the longest prefix of a well-formed sequence, at least one
// byte), the same policy `to_valid_utf8` uses. All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace corvane::unicode {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One decoded scalar value and the number of bytes it occupies (at least 1).
struct CodePoint {
  char32_t value;
  std::size_t size;
};

namespace detail {
CodePoint decode_multibyte(std::string_view text, std::size_t at);
}

// Decodes the scalar value that starts at byte offset `at`. Requires at < text.size().
inline CodePoint decode_at(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {byte, 1};
  return detail::decode_multibyte(text, at);
}

// Decodes the scalar value that ends at byte offset `end` (exclusive). Requires 0 < end <=
// text.size(). A stray continuation byte decodes as U+FFFD of size 1.
CodePoint decode_before(std::string_view text, std::size_t end);

// Whether `at` (0 <= at <= text.size()) falls between two scalar values of well-formed text.
inline bool is_char_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Appends the UTF-8 form of `value`; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t value);

bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence (maximal subpart) replaced by one U+FFFD; valid input
// comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// The number of Unicode scalar values (an ill-formed subpart counts as one).
std::size_t scalar_count(std::string_view text);

// The first `n` scalar values of the text (all of it when it has no more than `n`).
std::string_view first_scalars(std::string_view text, std::size_t n);

// Iteration over the scalar values of a text with their byte offsets:
//   for (auto [value, offset, size] : unicode::code_points(text)) ...
struct CodePointAt {
  char32_t value;
  std::size_t offset;
  std::size_t size;
};

class CodePointRange {
 public:
  // An input iterator whose elements are values (usable with the standard algorithms).
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = CodePointAt;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = CodePointAt;

    iterator() = default;
    iterator(std::string_view text, std::size_t offset) : text_(text), offset_(offset) {}
    CodePointAt operator*() const {
      const CodePoint cp = decode_at(text_, offset_);
      return {cp.value, offset_, cp.size};
    }
    iterator& operator++() {
      offset_ += decode_at(text_, offset_).size;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return offset_ == other.offset_; }

   private:
    std::string_view text_;
    std::size_t offset_ = 0;
  };

  explicit CodePointRange(std::string_view text) : text_(text) {}
  iterator begin() const { return {text_, 0}; }
  iterator end() const { return {text_, text_.size()}; }

 private:
  std::string_view text_;
};

inline CodePointRange code_points(std::string_view text) { return CodePointRange(text); }

}  // namespace corvane::unicode
