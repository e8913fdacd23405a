/*
 * Fixes the exact text the JSON writer produces, since these checks compare whole strings: 32-bit
 * floats, escapes, integers at their limits and a record built call by call.
 */
#include "base/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace corvane::json {
namespace {

TEST(JsonWriter, Float32Forms) {
  // The rows bracket the switch to exponents: 0.000001 and 1000000000000.0 are still written
  // plainly, while ten times smaller or larger gives 1e-7 and 1e+13. Plain whole numbers keep
  // ".0", and infinities and NaN become null.
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {10000000000000.0f, "1e+13"},
      {1000000000000.0f, "1000000000000.0"},
      {1500.0f, "1500.0"},
      {1.0f, "1.0"},
      {12.34f, "12.34"},
      {0.25f, "0.25"},
      {0.0123f, "0.0123"},
      {-2.5f, "-2.5"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float32(c.value), c.text) << c.value;
}

TEST(JsonWriter, StringEscapesOnlyControlQuoteAndBackslash) {
  EXPECT_EQ(to_text(std::string("a\tb\"c")), "\"a\\tb\\\"c\"");
  EXPECT_EQ(to_text(std::string("\xc3\xa9/\x7f")), "\"\xc3\xa9/\x7f\"");
  EXPECT_EQ(to_text(std::string("\x01\x1f\b\f\n\r\\")), "\"\\u0001\\u001f\\b\\f\\n\\r\\\\\"");
  // The explicit length of 3 keeps the NUL inside the string, so its escape can be checked.
  EXPECT_EQ(to_text(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(JsonWriter, IntegersInFull) {
  EXPECT_EQ(to_text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(to_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  // A `uint8_t` is usually a character type, so this makes sure it is written as a number.
  EXPECT_EQ(to_text(std::uint8_t{0}), "0");
}

TEST(JsonWriter, RecordsWriteEveryFieldCompactly) {
  Writer w;
  w.begin_object();
  // An empty optional keeps its member and writes null.
  w.field("name", std::optional<std::string>());
  w.field("items", std::vector<int>{});
  w.field("nested", std::vector<std::vector<bool>>{{true}, {false, true}});
  w.key("obj");
  w.begin_object();
  w.end_object();
  w.field("flag", true);
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"name":null,"items":[],"nested":[[true],[false,true]],"obj":{},"flag":true})");
}

}  // namespace
}  // namespace corvane::json
