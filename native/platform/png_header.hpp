// The header of a PNG image: its size and pixel format, read from the signature and the IHDR
// chunk without decoding the image. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::platform {

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t color_type = 0;  // 6: RGBA
};

inline constexpr std::uint8_t kPngColorRgba = 6;

// The header, or nothing when `bytes` does not start like a PNG file (signature, then an IHDR
// chunk of 13 bytes with a non-zero size).
std::optional<PngHeader> read_png_header(std::string_view bytes);

}  // namespace corvane::platform
