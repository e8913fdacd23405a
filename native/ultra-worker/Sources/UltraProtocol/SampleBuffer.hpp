// The audio of one request: 32-bit float samples, kept as the little-endian bytes they arrived
// as, in storage taken over from the request line they were decoded from, so that a request of
// 14,400,000 samples costs no second buffer. A value type that moves cheaply; not thread-safe.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::worker {

// The little-endian 32-bit value at p.
inline std::uint32_t load_le32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

class SampleBuffer {
 public:
  SampleBuffer() = default;
  // Takes `bytes`, whose size must be a multiple of 4: consecutive little-endian binary32 values.
  explicit SampleBuffer(std::string bytes) : bytes_(std::move(bytes)) {}

  std::size_t size() const { return bytes_.size() / 4; }
  bool empty() const { return bytes_.empty(); }

  // The bit pattern and the value of sample i (i < size()).
  std::uint32_t bits(std::size_t i) const { return load_le32(bytes_.data() + 4 * i); }
  float operator[](std::size_t i) const { return std::bit_cast<float>(bits(i)); }

  std::string_view bytes() const { return bytes_; }
  // Hands the storage over (for conversions that reuse it); the buffer is empty afterwards.
  std::string release_bytes() && { return std::exchange(bytes_, std::string()); }

  friend bool operator==(const SampleBuffer&, const SampleBuffer&) = default;

 private:
  std::string bytes_;
};

}  // namespace corvane::worker
