// The page cursor: its wire form and every way a cursor text is refused.
#include "dictionary/cursor.hpp"

#include <gtest/gtest.h>

namespace corvane::dictionary {
namespace {

TEST(Base64Url, RoundTripsEveryLengthWithoutPadding) {
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    const std::string text = base64url_encode(bytes);
    EXPECT_EQ(text.find('='), std::string::npos);
    EXPECT_EQ(text.size(), (bytes.size() * 4 + 2) / 3);
    auto back = base64url_decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, bytes);
    bytes += static_cast<char>(0xF0 + n * 37);  // every byte value region, both alphabets' ends
  }
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_encode("{\"a\":1}"), "eyJhIjoxfQ");
}

TEST(Cursor, EncodesTheCompactJsonOfItsKey) {
  const DictionaryCursor cursor{"new york", "0190a0b1-0000-7000-8000-000000000001"};
  const std::string text = encode_cursor(cursor);
  EXPECT_EQ(*base64url_decode(text),
            R"({"normalized_preferred":"new york","id":"0190a0b1-0000-7000-8000-000000000001"})");
  EXPECT_EQ(decode_cursor(text), cursor);
}

TEST(Cursor, AcceptedForms) {
  const DictionaryCursor expected{"b", "2"};
  const char* forms[] = {
      R"({"normalized_preferred":"b","id":"2"})",
      R"({"id":"2","normalized_preferred":"b"})",
      R"({"normalized_preferred":"b","id":"2","page":7})",  // unknown members skipped
      R"(["b","2"])",
      " \n{\"normalized_preferred\":\"b\",\"id\":\"2\"}\t ",  // white space around the value
  };
  for (const char* json : forms) {
    EXPECT_EQ(decode_cursor(base64url_encode(json)), expected) << json;
  }
}

TEST(Cursor, RejectedTexts) {
  const std::string good = base64url_encode(R"({"normalized_preferred":"b","id":"2"})");
  const std::string rejected[] = {
      "",
      "not base64!",
      good + "=",                             // padding
      base64url_encode("{\"a\":1}") + "==",   // padded form of a whole text
      good.substr(0, good.size() - 1) + "+",  // standard alphabet
      "eyJhIjoxfR",                           // non-zero bits after the last byte
      "e",                                    // a length no base64 text has
      base64url_encode("{\"normalized_preferred\":\"b\"}"),
      base64url_encode("{\"normalized_preferred\":\"b\",\"id\":2}"),
      base64url_encode("{\"normalized_preferred\":\"b\",\"id\":\"2\",\"id\":\"3\"}"),
      base64url_encode("{\"normalized_preferred\":\"b\",\"id\":\"2\"} x"),
      base64url_encode("[\"b\"]"),
      base64url_encode("[\"b\",\"2\",\"3\"]"),
      base64url_encode("[\"b\",2]"),
      base64url_encode("\"b\""),
      base64url_encode("{\"normalized_preferred\":\"\xff\",\"id\":\"2\"}"),  // not UTF-8
  };
  for (const auto& text : rejected) EXPECT_FALSE(decode_cursor(text)) << text;
}

}  // namespace
}  // namespace corvane::dictionary
