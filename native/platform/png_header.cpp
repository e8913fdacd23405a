/*
 * Reads a PNG image's size and pixel format from constant offsets in its first 29 bytes, after
 * checking the signature and the IHDR chunk's length and type.
 */
#include "platform/png_header.hpp"

namespace corvane::platform {
namespace {

// The caller must ensure that at + 4 bytes exist. Going through unsigned char keeps a byte such as
// 0x89 from sign-extending over the higher bits.
std::uint32_t big_endian32(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

}  // namespace

std::optional<PngHeader> read_png_header(std::string_view bytes) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // Signature, chunk length, "IHDR", width, height, bit depth, colour type.
  if (bytes.size() < 8 + 4 + 4 + 13 || bytes.substr(0, 8) != kSignature) return std::nullopt;
  if (big_endian32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  PngHeader header;
  header.width = big_endian32(bytes, 16);
  header.height = big_endian32(bytes, 20);
  header.bit_depth = static_cast<std::uint8_t>(bytes[24]);
  header.color_type = static_cast<std::uint8_t>(bytes[25]);
  if (header.width == 0 || header.height == 0) return std::nullopt;
  return header;
}

}  // namespace corvane::platform
