/*
 * Checks how a command's JSON arguments turn into typed C++ values, and the exact failure text
 * when they don't. Most tests are tables: check walks the rows, read wraps each row's text in an
 * invocation of a command called probe and obtains one key from it, and the result is compared
 * with either a value or an error. The last test obtains the calling window and a managed service
 * instead, which depend on the invocation's label and on what the fixture has registered.
 */
#include "bindings/arguments.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "bindings_world.hpp"

namespace corvane::bindings::testing {
namespace {

class Arguments : public BindingsWorld {
 public:
  // Runs the same extraction a command handler's parameter would use, without a handler. The
  // invocation is local, so the CallArguments built on it is used up before returning. The SimCall
  // is there only to give the invocation a reply handle; read never looks at it.
  template <class T>
  expected<T, std::string> read(std::string arguments, std::string_view key) {
    Invocation invocation{"hub", "probe", std::move(arguments),
                          reply_into(std::make_shared<SimCall>())};
    CallArguments call(app, invocation);
    return Arg<T>{key}.obtain(call);
  }
};

// The end of a failure text (after the invalid-args prefix).
struct Fails {
  // A type of its own keeps failures apart from values: with T = std::string, a bare text in the
  // variant could not say which of the two it meant.
  std::string text;
};

// One row: the arguments text, and either the value read or the failure.
template <class T>
struct Case {
  std::string arguments;
  std::variant<T, Fails> expected;
};

// The member pointer is passed in because read is a template, and naming read<T> at the call site
// fixes which instance runs. A failed ASSERT returns from check, so the remaining rows of that
// table are skipped, while a failed EXPECT lets them go on.
template <class T>
void check(Arguments& fixture, std::string_view key, std::initializer_list<Case<T>> cases,
           expected<T, std::string> (Arguments::*read)(std::string, std::string_view)) {
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `probe`: ";
  for (const Case<T>& c : cases) {
    auto got = (fixture.*read)(c.arguments, key);
    // get_if yields null when the row holds Fails, which selects the error branch.
    if (const T* value = std::get_if<T>(&c.expected)) {
      ASSERT_TRUE(got.has_value()) << c.arguments << " -> " << got.error();
      EXPECT_EQ(*got, *value) << c.arguments;
    } else {
      ASSERT_FALSE(got.has_value()) << c.arguments;
      EXPECT_EQ(got.error(), prefix + std::get<Fails>(c.expected).text) << c.arguments;
    }
  }
}

TEST_F(Arguments, Unsigned32) {
  // 4294967295 is the largest value that fits and 4294967296 is one past it. An integer out of
  // range is an invalid value, while 1.0 and 1e3 are an invalid type: a fraction or exponent makes
  // a number floating point even when it is whole, and 1e3 is reported in its normalised form,
  // 1000.0. Keys match by exact case, so Limit counts as missing.
  check<std::uint32_t>(
      *this, "limit",
      {
          {R"({"limit":0})", 0u},
          {R"({"limit":4294967295})", 4294967295u},
          {R"({"limit":7,"unknown":"ignored","offset":-3})", 7u},
          {R"({"limit":-1})", Fails{"invalid value: integer `-1`, expected u32"}},
          {R"({"limit":4294967296})", Fails{"invalid value: integer `4294967296`, expected u32"}},
          {R"({"limit":1.0})", Fails{"invalid type: floating point `1.0`, expected u32"}},
          {R"({"limit":1e3})", Fails{"invalid type: floating point `1000.0`, expected u32"}},
          {R"({"limit":"5"})", Fails{"invalid type: string \"5\", expected u32"}},
          {R"({"limit":true})", Fails{"invalid type: boolean `true`, expected u32"}},
          {R"({"limit":null})", Fails{"invalid type: null, expected u32"}},
          {R"({"Limit":5})", Fails{"command probe missing required key limit"}},
          {R"({})", Fails{"command probe missing required key limit"}},
      },
      &Arguments::read<std::uint32_t>);
}

TEST_F(Arguments, Unsigned64) {
  // 18446744073709551616 is 2^64, one past the largest u64. No 64-bit integer holds it, so it is
  // reported as floating point and a wrong type, unlike 4294967296 for u32, which is still an
  // integer.
  check<std::uint64_t>(
      *this, "revision",
      {
          {R"({"revision":18446744073709551615})", std::numeric_limits<std::uint64_t>::max()},
          {R"({"revision":18446744073709551616})",
           Fails{"invalid type: floating point `1.8446744073709552e+19`, expected u64"}},
          {R"({"revision":-1})", Fails{"invalid value: integer `-1`, expected u64"}},
          {R"({"revision":"12"})", Fails{"invalid type: string \"12\", expected u64"}},
          {R"({"revision":12.5})", Fails{"invalid type: floating point `12.5`, expected u64"}},
      },
      &Arguments::read<std::uint64_t>);
}

TEST_F(Arguments, Signed64) {
  // The two ends fail differently. 9223372036854775808 is 2^63: too big for i64 but still an
  // unsigned 64-bit integer, so it is an invalid value. One below the minimum fits neither integer
  // form and is reported as floating point.
  check<std::int64_t>(
      *this, "expectedRevision",
      {
          {R"({"expectedRevision":-1})", -1},
          {R"({"expectedRevision":-9223372036854775808})",
           std::numeric_limits<std::int64_t>::min()},
          {R"({"expectedRevision":9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
          {R"({"expectedRevision":9223372036854775808})",
           Fails{"invalid value: integer `9223372036854775808`, expected i64"}},
          {R"({"expectedRevision":-9223372036854775809})",
           Fails{"invalid type: floating point `-9.223372036854776e+18`, expected i64"}},
          {R"({"expectedRevision":2e0})",
           Fails{"invalid type: floating point `2.0`, expected i64"}},
      },
      &Arguments::read<std::int64_t>);
}

TEST_F(Arguments, TextAndBoolean) {
  // In the raw string \n is a JSON escape, which must come out as a real newline. Empty text is a
  // value, not a missing one.
  check<std::string>(*this, "text",
                     {
                         {R"({"text":"héllo\n"})", std::string("h\xC3\xA9llo\n")},
                         {R"({"text":""})", std::string()},
                         {R"({"text":null})", Fails{"invalid type: null, expected a string"}},
                         {R"({"text":5})", Fails{"invalid type: integer `5`, expected a string"}},
                         {R"({"text":["a"]})", Fails{"invalid type: sequence, expected a string"}},
                         {R"({})", Fails{"command probe missing required key text"}},
                     },
                     &Arguments::read<std::string>);
  check<bool>(
      *this, "accepted",
      {
          {R"({"accepted":false})", false},
          {R"({"accepted":"true"})", Fails{"invalid type: string \"true\", expected a boolean"}},
          {R"({"accepted":1})", Fails{"invalid type: integer `1`, expected a boolean"}},
      },
      &Arguments::read<bool>);
}

TEST_F(Arguments, OptionalTextTakesAbsentAndNullAlike) {
  using Text = std::optional<std::string>;
  // Only absence and null give an empty optional; a present value of the wrong type still fails,
  // with the same text as a plain string.
  check<Text>(*this, "deviceId",
              {
                  {R"({})", Text()},
                  {R"({"deviceId":null})", Text()},
                  {R"({"deviceId":"CoreAudio:mic"})", Text("CoreAudio:mic")},
                  {R"({"deviceId":3})", Fails{"invalid type: integer `3`, expected a string"}},
              },
              &Arguments::read<Text>);
}

TEST_F(Arguments, ArgumentsThatAreNotOneObject) {
  EXPECT_EQ(read<bool>("[true]", "accepted").error(),
            "invalid args `accepted` for command `probe`: invalid type: sequence, expected a map");
  // A repeated key is an error, so neither the first nor the last value wins.
  auto twice = read<bool>(R"({"accepted":true,"accepted":false})", "accepted");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(),
            "invalid args `accepted` for command `probe`: duplicate member \"accepted\"");
  // One text is cut off inside a literal; the other has a byte that is never valid UTF-8, in a
  // member nobody asked for. Both must fail, and only the prefix is compared, leaving the parser's
  // own wording free.
  for (std::string broken : {std::string(R"({"accepted":tru)"),
                             std::string("{\"text\":\"bad \xFF byte\",\"accepted\":true}")}) {
    auto read_broken = read<bool>(broken, "accepted");
    ASSERT_FALSE(read_broken.has_value()) << broken;
    EXPECT_TRUE(read_broken.error().starts_with("invalid args `accepted` for command `probe`: "))
        << read_broken.error();
  }
}

TEST_F(Arguments, ServicesWindowsAndTheirTexts) {
  Invocation from_window{"notetaker", "probe", "{}", reply_into(std::make_shared<SimCall>())};
  Invocation from_elsewhere{std::nullopt, "probe", "{}", reply_into(std::make_shared<SimCall>())};
  CallArguments window_call(app, from_window);
  CallArguments other_call(app, from_elsewhere);
  EXPECT_EQ(*CallingWindow{}.obtain(window_call), "notetaker");
  EXPECT_EQ(CallingWindow{}.obtain(other_call).error(), "current webview is not a WebviewWindow");
  // CallerLabel succeeds with an empty label where CallingWindow fails, hence the dereference here
  // and error() above.
  EXPECT_EQ(*CallerLabel{}.obtain(other_call), std::nullopt);
  // This must run before add_repository, which registers the service and makes the same request
  // succeed below.
  EXPECT_EQ(Service<store::Repository>{"repository"}.obtain(window_call).error(),
            "state not managed for field `repository` on command `probe`. You must call "
            "`.manage()` before using this command");
  add_repository();
  EXPECT_NE(*Service<store::Repository>{"repository"}.obtain(window_call), nullptr);
}

}  // namespace
}  // namespace corvane::bindings::testing
