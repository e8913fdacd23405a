#include "unicode/case.hpp"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <clocale>
#include <string>

namespace corvane::unicode {
namespace {

struct Mapping {
  std::string text;
  std::string lower;
  std::string lower_each;
  std::string upper;
};

const Mapping kMappings[] = {
    {"Hello, World 42", "hello, world 42", "hello, world 42", "HELLO, WORLD 42"},
    // Final sigma: the whole-text mapping looks at the neighbours, the per-scalar one does not.
    {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u03BF\u03B4\u03BF\u03C3",
     "\u039F\u0394\u039F\u03A3"},
    {"\u03A3\u0391", "\u03C3\u03B1", "\u03C3\u03B1", "\u03A3\u0391"},
    {"\u039F\u0394\u039F\u03A3 \u03A3", "\u03BF\u03B4\u03BF\u03C2 \u03C3",
     "\u03BF\u03B4\u03BF\u03C3 \u03C3", "\u039F\u0394\u039F\u03A3 \u03A3"},
    // Full mappings change lengths.
    {"stra\u00DFe", "stra\u00DFe", "stra\u00DFe", "STRASSE"},
    {"\u0130stanbul", "i\u0307stanbul", "i\u0307stanbul", "\u0130STANBUL"},
    {"\uFB01ne", "\uFB01ne", "\uFB01ne", "FINE"},
    {"\u212A", "k", "k", "\u212A"},  // Kelvin sign: three bytes become one
    {"\u00E9lan", "\u00E9lan", "\u00E9lan", "\u00C9LAN"},
    {"e\u0301", "e\u0301", "e\u0301", "E\u0301"},
    {"\u0131i", "\u0131i", "\u0131i", "II"},
    {"", "", "", ""},
};

void expect_root_mappings() {
  for (const auto& m : kMappings) {
    EXPECT_EQ(to_lower(m.text), m.lower) << m.text;
    EXPECT_EQ(to_lower_each(m.text), m.lower_each) << m.text;
    EXPECT_EQ(to_upper(m.text), m.upper) << m.text;
  }
}

TEST(Case, FullMappingsWithTheRootLocale) { expect_root_mappings(); }

// Whatever the cut, the prefix agrees with the whole text's mapping, including the sigmas whose
// form depends on what follows them across combining marks and full stops.
TEST(Case, LowerPrefixIsAPrefixOfTheWholeMapping) {
  const std::string texts[] = {
      std::string(40, 'A') + "\u03A3",
      "\u0391\u03A3\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0391 tail",
      "\u0391\u03A3\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301 tail",
      "\u0391\u03A3.\u03A3.\u03A3.\u03A3.\u03A3.\u03A3.\u03A3.\u03A3.\u03A3.\u03A3.\u03A3x",
      "\u212A\u212A\u212A\u212A\u212A\u212A\u212A\u212A\u212A\u212A\u212A\u212A\u212A",
      "\u0130\u0130\u0130\u0130\u0130\u0130\u0130\u0130\u0130\u0130 done",
      "short",
      "",
  };
  for (const std::string& text : texts) {
    const std::string whole = to_lower(text);
    for (std::size_t min_size : {0, 1, 5, 17, 30, 100}) {
      const std::string prefix = to_lower_prefix(text, min_size);
      EXPECT_TRUE(whole.starts_with(prefix)) << text << " " << min_size;
      EXPECT_TRUE(prefix.size() >= min_size || prefix == whole) << text << " " << min_size;
    }
  }
}

// A Turkish environment would map "i" to "İ" and "I" to "ı"; the root locale must win over both
// the C library's locale and ICU's default locale.
TEST(Case, TurkishProcessLocaleChangesNothing) {
  const std::string saved_icu = uloc_getDefault();
  const char* saved_c = std::setlocale(LC_ALL, nullptr);
  const std::string saved_c_copy = saved_c ? saved_c : "C";
  std::setlocale(LC_ALL, "tr_TR.UTF-8");  // may be missing on the machine; ICU's default is not
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  ASSERT_STREQ(uloc_getDefault(), "tr_TR");

  EXPECT_EQ(to_upper("istanbul \u00E7i\u011F"), "ISTANBUL \u00C7I\u011E");
  EXPECT_EQ(to_lower("ISTANBUL \u00C7I\u011E"), "istanbul \u00E7i\u011F");
  EXPECT_EQ(to_lower_each("I\u00C7"), "i\u00E7");
  EXPECT_EQ(to_upper("i\u0307"), "I\u0307");
  expect_root_mappings();

  status = U_ZERO_ERROR;
  uloc_setDefault(saved_icu.c_str(), &status);
  std::setlocale(LC_ALL, saved_c_copy.c_str());
}

}  // namespace
}  // namespace corvane::unicode
