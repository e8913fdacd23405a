// The one table of wire names per enumeration: both lookups, and tables that do not match their
// enumeration refused at compile time.
#include "base/enum_names.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace corvane {
namespace {

enum class Colour { red, green, blue };
constexpr EnumNames<Colour, Colour::blue> kColourNames{"red", "green", "blue"};

// A name too few or too many does not make a table.
static_assert(!std::is_constructible_v<EnumNames<Colour, Colour::blue>, const char*, const char*>);
static_assert(!std::is_constructible_v<EnumNames<Colour, Colour::blue>, const char*, const char*,
                                       const char*, const char*>);
static_assert(kColourNames.name(Colour::green) == "green");
static_assert(kColourNames.parse("blue") == Colour::blue);

TEST(EnumNames, NamesAndParsesEveryEnumeratorAndRefusesOtherTexts) {
  for (Colour c : {Colour::red, Colour::green, Colour::blue}) {
    EXPECT_EQ(kColourNames.parse(kColourNames.name(c)), c) << kColourNames.name(c);
  }
  struct Case {
    const char* text;
  } refused[] = {{""}, {"Red"}, {"red "}, {"gree"}, {"purple"}};
  for (const auto& c : refused) EXPECT_FALSE(kColourNames.parse(c.text)) << '"' << c.text << '"';
}

}  // namespace
}  // namespace corvane
