/*
 * Turns bytes into padded base64 text and back through two tables, the second being the inverse of
 * the first. Encoding appends to a string that is sized once up front, and encode is the same work
 * on an empty string. decode handles the last four characters apart from the rest, so its main
 * loop can refuse "=" like any other foreign byte. No state is kept between calls.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace corvane::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit value of each alphabet character; 0xFF for every other byte, "=" included.
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(0xFF);
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}();

std::uint32_t value(char c) { return kValues[static_cast<unsigned char>(c)]; }

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  append_encoded(out, bytes);
  return out;
}

void append_encoded(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  // `bytes` must not view `out` itself, because this resize may move the buffer.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* o = out.data() + start;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
    o += 4;
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits. The single byte "M" (0x4D) gives v = 0x4D0000, hence the
    // values 19 and 16 and the text "TQ==".
    std::uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
}

std::optional<std::size_t> decode(std::string_view text, char* out) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;
  // Every quad but the last is four alphabet characters; only the last may carry padding.
  const char* in = text.data();
  // The text is not empty here, so the subtraction cannot wrap; 8 characters leave one full quad.
  const std::size_t full_quads = text.size() / 4 - 1;
  char* o = out;
  for (std::size_t q = 0; q < full_quads; ++q, in += 4) {
    std::uint32_t a = value(in[0]), b = value(in[1]), c = value(in[2]), d = value(in[3]);
    // Alphabet values stay below 64, so bit 7 can come only from 0xFF, and one test covers all
    // four characters.
    if ((a | b | c | d) & 0x80) return std::nullopt;
    std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8);
    o[2] = static_cast<char>(v);
    o += 3;
  }
  std::uint32_t a = value(in[0]), b = value(in[1]);
  if ((a | b) & 0x80) return std::nullopt;
  std::size_t bytes = 3;
  std::uint32_t c = 0, d = 0;
  if (in[2] == '=') {
    if (in[3] != '=') return std::nullopt;
    bytes = 1;
  } else {
    c = value(in[2]);
    if (c & 0x80) return std::nullopt;
    if (in[3] == '=') {
      bytes = 2;
    } else {
      d = value(in[3]);
      if (d & 0x80) return std::nullopt;
    }
  }
  std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
  o[0] = static_cast<char>(v >> 16);
  if (bytes > 1) o[1] = static_cast<char>(v >> 8);
  if (bytes > 2) o[2] = static_cast<char>(v);
  return static_cast<std::size_t>(o - out) + bytes;
}

}  // namespace corvane::base64
