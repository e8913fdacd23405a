/*
 * Loads a whole WAV file into memory and walks its chunks in file order, checking each declared
 * length against the bytes held before touching the body. The format chunk fills in rate and
 * channels, and the first data chunk after it ends the walk with the decoded samples.
 */
#include "platform/linux/wav_clip.hpp"

#include <fstream>
#include <iterator>
#include <string_view>

namespace corvane::platform {
namespace {

// The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a
// signed int. Bytes 44 AC 00 00 give 44100.
std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::optional<WavClip> read_wav_clip(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > max_bytes || size < 12) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // Differs when the file could not be opened or changed length after it was measured.
  if (bytes.size() != size) return std::nullopt;
  const unsigned char* p = bytes.data();
  if (std::string_view(reinterpret_cast<const char*>(p), 4) != "RIFF" ||
      std::string_view(reinterpret_cast<const char*>(p + 8), 4) != "WAVE") {
    return std::nullopt;
  }

  WavClip clip;
  bool have_format = false;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    std::string_view id(reinterpret_cast<const char*>(p + pos), 4);
    std::uint32_t length = le32(p + pos + 4);
    std::size_t body = pos + 8;
    // The loop condition keeps body within the buffer, so this subtraction cannot wrap.
    if (length > bytes.size() - body) return std::nullopt;
    if (id == "fmt ") {
      if (length < 16) return std::nullopt;
      std::uint16_t format = le16(p + body);
      clip.channels = le16(p + body + 2);
      clip.sample_rate = le32(p + body + 4);
      std::uint16_t bits = le16(p + body + 14);
      if (format != 1 || bits != 16 || clip.channels < 1 || clip.channels > 2 ||
          clip.sample_rate == 0) {
        return std::nullopt;
      }
      have_format = true;
    } else if (id == "data") {
      if (!have_format) return std::nullopt;
      // An odd length drops its last byte: 5 bytes give 2 samples.
      std::size_t count = length / 2;
      clip.samples.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        clip.samples[i] = static_cast<std::int16_t>(le16(p + body + 2 * i));
      }
      return clip;
    }
    // Chunks are padded to an even length.
    pos = body + length + (length & 1u);
  }
  // Reached when the chunks run out before any data chunk.
  return std::nullopt;
}

}  // namespace corvane::platform
