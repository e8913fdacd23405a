/*
 * Turns a cursor into JSON and then into base64url text, and back again. Decoding gives up at the
 * first step that fails, be it the alphabet, the JSON or its shape. The base64 pair works on any
 * bytes, and its reverse table is built at compile time from the encoder's own alphabet, so the
 * two directions cannot drift apart.
 */
#include "dictionary/cursor.hpp"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"

namespace corvane::dictionary {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  // With the array's initial zeros, a character outside the alphabet would decode like "A"; -1
  // lets the decoder refuse it.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  // The exact length, rounded up: 4 bytes give (16 + 2) / 3 = 6 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]);
    out += kAlphabet[v >> 2];
    // The last two bits move up so that the unused low four are zero, as the decoder demands. The
    // byte 65 gives 16 and 16, written "QQ".
    out += kAlphabet[(v & 3) << 4];
  } else if (rest == 2) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 8 |
                            static_cast<unsigned char>(bytes[i + 1]);
    out += kAlphabet[v >> 10];
    out += kAlphabet[(v >> 4) & 63];
    out += kAlphabet[(v & 15) << 2];
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // One character beyond a group of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // Used bits are not cleared; they shift out at the top, and only the low `count` bits matter.
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // The bits left over after the last whole byte must be zero in a canonical encoding.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  // "QQ" gets here with byte 65 and four zero bits left; "QR" yields the same byte but leaves 0001
  // and is refused above.
  return out;
}

std::string encode_cursor(const DictionaryCursor& cursor) {
  return base64url_encode(json::to_text(cursor));
}

std::string encode_cursor(const DictionaryEntry& entry) {
  return encode_cursor(DictionaryCursor{entry.normalized_preferred, entry.id});
}

std::optional<DictionaryCursor> decode_cursor(std::string_view text) {
  auto bytes = base64url_decode(text);
  if (!bytes) return std::nullopt;
  auto value = json::parse_strict(*bytes);
  if (!value) return std::nullopt;
  if (value->is_array()) {
    if (value->size() != 2 || !(*value)[0].is_string() || !(*value)[1].is_string()) {
      return std::nullopt;
    }
    // Any two strings will do, empty ones included; whether an entry has that id is not checked.
    return DictionaryCursor{(*value)[0].get<std::string>(), (*value)[1].get<std::string>()};
  }
  auto normalized = json::get_string(*value, "normalized_preferred");
  auto id = json::get_string(*value, "id");
  if (!normalized || !id) return std::nullopt;
  return DictionaryCursor{std::move(*normalized), std::move(*id)};
}

}  // namespace corvane::dictionary
