/*
 * Holds the strict parser to one reading of each text: repeated member names, trailing text,
 * malformed input and raw NULs are refused with an error. The typed getters are then run on a
 * parsed value, where a wrong kind, a number out of range or an absent member gives nullopt
 * instead of a conversion.
 */
#include "base/json_reader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::json {
namespace {

TEST(JsonReader, RefusesDuplicateMembersAtAnyDepth) {
  for (const char* text : {R"({"a":1,"a":2})", R"({"x":{"k":true,"k":false}})",
                           R"([{"ok":1},{"d":null,"d":null}])", R"({"a":1,"b":2,"a":1})"}) {
    auto r = parse_strict(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find("duplicate"), std::string::npos) << r.error();
  }
  // The same name in sibling objects is fine.
  auto ok = parse_strict(R"([{"a":1},{"a":2}])");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[1]["a"], 2);
}

TEST(JsonReader, RefusesTrailingTextAndMalformedInput) {
  // Besides broken syntax, the list has a byte that is not UTF-8, a number too large for a double
  // (1e400) and a surrogate without its partner.
  for (const char* text : {"{} x", "{}{}", "1 2", "[1,]", "{\"a\":}", "", "nul", "{'a':1}",
                           "\"\xff\"", "[1e400]", "\"\\ud800\""}) {
    EXPECT_FALSE(parse_strict(text)) << text;
  }
  EXPECT_TRUE(parse_strict(" {\"a\":[1,2]} \n"));
}

// A raw NUL is never JSON, and what follows it is still text after the value.
TEST(JsonReader, RefusesARawNulAnywhere) {
  using namespace std::string_view_literals;
  // The `sv` suffix keeps the full length; a plain C string would end at the first NUL and hide
  // the bytes under test.
  for (std::string_view text : {"{}\0junk"sv, "{}\0"sv, "\0{}"sv, "{\"a\":\"x\0y\"}"sv,
                                "[1,\0 2]"sv, "{\"a\0\":1}"sv, "\0"sv}) {
    auto r = parse_strict(text);
    EXPECT_FALSE(r) << "byte length " << text.size();
  }
  auto escaped = parse_strict(R"({"a":"x\u0000y"})");
  ASSERT_TRUE(escaped) << "an escaped NUL is a character like any other";
  EXPECT_EQ((*escaped)["a"].get<std::string>(), std::string("x\0y", 3));
}

TEST(JsonReader, KeepsExactNumberKinds) {
  auto v = parse_strict(
      R"({"int":1,"neg":-3,"float":1.0,"exp":1e2,"big":18446744073709551615,"huge":18446744073709551616,"text":"1","flag":true,"nothing":null})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(get_int64(*v, "int"), 1);
  EXPECT_EQ(get_uint64(*v, "int"), 1u);
  EXPECT_EQ(get_int64(*v, "neg"), -3);
  EXPECT_EQ(get_uint64(*v, "neg"), std::nullopt);
  EXPECT_EQ(get_int64(*v, "float"), std::nullopt);
  // 1e2 equals 100, but its exponent makes it a floating-point number, so no integer getter
  // accepts it.
  EXPECT_EQ(get_uint64(*v, "exp"), std::nullopt);
  EXPECT_EQ(get_uint64(*v, "big"), 18446744073709551615u);
  // The largest unsigned 64-bit value is above the signed maximum of 9223372036854775807, so the
  // signed getter refuses instead of wrapping to -1.
  EXPECT_EQ(get_int64(*v, "big"), std::nullopt);
  EXPECT_EQ(get_uint64(*v, "huge"), std::nullopt);  // too large for any integer type
  EXPECT_EQ(get_int64(*v, "text"), std::nullopt);
  EXPECT_EQ(get_string(*v, "text"), "1");
  EXPECT_EQ(get_string(*v, "int"), std::nullopt);
  EXPECT_EQ(get_bool(*v, "flag"), true);
  EXPECT_EQ(get_bool(*v, "nothing"), std::nullopt);
  EXPECT_EQ(get_bool(*v, "absent"), std::nullopt);
  // Asking a value that is not an object for a member is a plain nullopt too.
  EXPECT_EQ(get_string(Value::array(), "text"), std::nullopt);
}

}  // namespace
}  // namespace corvane::json
