/*
 * Pins the codec to padded standard base64: known pairs in both directions, texts that must be
 * refused, and decoding into the buffer that holds the text.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::base64 {
namespace {

std::optional<std::string> decoded(std::string_view text) {
  // The text's own length is room enough, as four characters give at most three bytes; for "Zg=="
  // four bytes are reserved and the resize cuts them to one.
  std::string out(text.size(), '\0');
  auto n = decode(text, out.data());
  if (!n) return std::nullopt;
  out.resize(*n);
  return out;
}

TEST(Base64, RoundTripsEveryRemainderLength) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.text);
    EXPECT_EQ(decoded(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, RefusesAnythingButPaddedStandardText) {
  for (const char* text : {"Zg", "Zg=", "Zm9vY", "Zg==Zg==", "Z===", "=Zg=", "Zm9v\n", "Zm 9",
                           "Zm-v", "Zm_v", "Zm9v====", "Zg=A"}) {
    EXPECT_EQ(decoded(text), std::nullopt) << text;
  }
}

TEST(Base64, DecodesInPlaceOverItsOwnText) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 37));
  std::string buffer = "prefix" + encode(bytes);
  // Output starts six bytes before the text, so after k groups 3k bytes are written while 6 + 4k
  // are read: writing never overtakes reading.
  auto n = decode(std::string_view(buffer).substr(6), buffer.data());
  ASSERT_TRUE(n);
  EXPECT_EQ(buffer.substr(0, *n), bytes);
}

}  // namespace
}  // namespace corvane::base64
