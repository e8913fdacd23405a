/*
 * Checks the samples of a request and builds its JSON text. The two functions do not call each
 * other: request_line encodes whatever span it is given, so the caller runs samples_sendable
 * first.
 */
#include "ultra_speech/request.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/base64.hpp"
#include "base/json_writer.hpp"

namespace corvane::ultra_speech {

static_assert(std::endian::native == std::endian::little,
              "the samples go out as the little-endian bytes of the floats in memory");

bool samples_sendable(std::span<const float> samples) {
  // The size is compared first, so an oversized span is refused without a scan.
  return samples.size() <= kMaximumSamples &&
         std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
}

std::string request_line(std::uint64_t id, std::span<const float> samples) {
  const std::string_view bytes(reinterpret_cast<const char*>(samples.data()), samples.size_bytes());
  json::Writer w;
  w.begin_object();
  w.field("id", id);
  w.key("samples");
  // Base64 makes 4 characters of every started group of 3 bytes: 2 samples are 8 bytes, and (8 +
  // 2) / 3 * 4 = 12. The further 32 cover both quotes and the members that follow.
  w.raw_appended([&](std::string& out) {
    // Room for the whole line at once: growing a line of tens of megabytes would copy it.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4 + 32);
    out.push_back('"');
    base64::append_encoded(out, bytes);
    out.push_back('"');
  });
  w.field("locale", nullptr);
  w.end_object();
  return w.take();
}

}  // namespace corvane::ultra_speech
