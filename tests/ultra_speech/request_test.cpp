/*
 * Pins the JSON line that request_line builds from an id and float samples, and the limits
 * samples_sendable puts on those samples. One test compares whole strings, the next decodes a long
 * line and compares raw memory, so together they fix both the layout and the lossless encoding.
 */
#include "ultra_speech/request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/base64.hpp"
#include "base/json_reader.hpp"

namespace corvane::ultra_speech {
namespace {

TEST(RequestLine, IsCompactJsonWithLittleEndianBase64SamplesAndANullLocale) {
  const std::vector<float> samples = {0.0f, 1.0f, -0.5f};
  // 0.0 = 00 00 00 00, 1.0 = 00 00 80 3F, -0.5 = 00 00 00 BF (little-endian).
  EXPECT_EQ(request_line(7, samples), R"({"id":7,"samples":"AAAAAAAAgD8AAAC/","locale":null})");
  EXPECT_EQ(request_line(1, {}), R"({"id":1,"samples":"","locale":null})");
}

TEST(RequestLine, CarriesEverySampleBitForBit) {
  // 100,001 floats are 400,004 bytes, two more than a multiple of three, so the base64 text ends
  // in padding.
  std::vector<float> samples(100'001);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = std::sin(static_cast<float>(i)) * 0.9f;
  }
  // Negative zero equals 0.0f under ==, so only the byte comparison at the end would notice a lost
  // sign bit.
  samples[5] = -0.0f;
  samples[6] = std::numeric_limits<float>::denorm_min();
  const std::string line = request_line(18'446'744'073'709'551'615u, samples);
  auto parsed = json::parse_strict(line);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json::get_uint64(*parsed, "id"), 18'446'744'073'709'551'615u);
  const std::string text = *json::get_string(*parsed, "samples");
  // Base64 text is longer than the bytes it carries, so its own length is room enough for the
  // decoder.
  std::string bytes(text.size(), '\0');
  auto size = base64::decode(text, bytes.data());
  ASSERT_TRUE(size);
  ASSERT_EQ(*size, samples.size() * 4);
  EXPECT_EQ(std::memcmp(bytes.data(), samples.data(), *size), 0);
}

TEST(SamplesSendable, BoundsTheCountAndRefusesNonFiniteValues) {
  std::vector<float> samples(kMaximumSamples, 0.25f);
  EXPECT_TRUE(samples_sendable(samples));
  // The limit is inclusive: exactly kMaximumSamples passes and one more is refused.
  samples.push_back(0.25f);
  EXPECT_FALSE(samples_sendable(samples));

  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    std::vector<float> one = {0.0f, bad, 0.0f};
    EXPECT_FALSE(samples_sendable(one)) << bad;
  }
  EXPECT_TRUE(samples_sendable({}));
}

}  // namespace
}  // namespace corvane::ultra_speech
