/*
 * Checks the built-in language table against rows kept in a fixture file, then two lookups:
 * canonical_language_code, which turns a short or full code into a full locale or nothing, and
 * language_menu_item, which builds the entry for one locale from a passed list and the current
 * settings.
 */
#include "settings/languages.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "base/json_writer.hpp"
#include "settings/app_settings.hpp"

namespace corvane::settings {
namespace {

// The expected rows, one per line: locale, name, native name and short label, tab-separated.
std::vector<LanguageOption> expected_rows() {
  // A file that cannot be opened simply gives no lines, so the caller's check for 37 rows is what
  // catches a wrong path.
  std::ifstream in(std::string(CORVANE_FIXTURES_DIR) + "/settings/languages.tsv");
  std::vector<LanguageOption> rows;
  std::string line;
  while (std::getline(in, line)) {
    // A line with too few tabs leaves the later fields empty; the row comparison then reports it.
    std::istringstream fields(line);
    LanguageOption row;
    std::getline(fields, row.locale, '\t');
    std::getline(fields, row.name, '\t');
    std::getline(fields, row.native_name, '\t');
    std::getline(fields, row.short_label, '\t');
    rows.push_back(row);
  }
  return rows;
}

TEST(LanguageTable, HoldsExactlyTheBuiltInRowsInOrder) {
  auto want = expected_rows();
  ASSERT_EQ(want.size(), 37u);
  auto options = language_options();
  // Must hold before the loop, which indexes both lists with the same i.
  ASSERT_EQ(options.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(options[i], want[i]) << "row " << i + 1;

  std::set<std::string> locales;
  for (const auto& o : options) {
    EXPECT_TRUE(locales.insert(o.locale).second) << o.locale;
    // Asserted because the next check reads positions 0 to 4.
    ASSERT_EQ(o.locale.size(), 5u);
    EXPECT_TRUE(std::islower(o.locale[0]) && std::islower(o.locale[1]) && o.locale[2] == '-' &&
                std::isupper(o.locale[3]) && std::isupper(o.locale[4]))
        << o.locale;
    EXPECT_EQ(canonical_language_code(o.locale), o.locale);
  }
}

TEST(LanguageTable, OptionJsonForm) {
  EXPECT_EQ(
      json::to_text(language_options().back()),
      R"({"locale":"vi-VN","name":"Vietnamese","native_name":"Tiếng Việt","short_label":"VI"})");
}

// A short code expands to one fixed region, such as pt to pt-BR, while a supported full locale
// comes back unchanged. Matching is exact, so other case, underscores and stray spaces give
// nothing.
TEST(CanonicalLanguageCode, Cases) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: none
  } cases[] = {
      {"en", "en-US"},    {"es", "es-ES"},    {"fr", "fr-FR"},     {"de", "de-DE"},
      {"pt", "pt-BR"},    {"pt-PT", "pt-PT"}, {"en-GB", "en-GB"},  {"es-US", "es-US"},
      {"fr-CA", "fr-CA"}, {"ar-AR", "ar-AR"}, {"ar-SA", nullptr},  {"EN", nullptr},
      {"en-us", nullptr}, {"EN-US", nullptr}, {"en_US", nullptr},  {"it", nullptr},
      {"zh", nullptr},    {"", nullptr},      {"en-US ", nullptr}, {" en", nullptr},
      {"eng", nullptr},   {"e", nullptr},
  };
  for (const auto& c : cases) {
    auto got = canonical_language_code(c.text);
    if (c.want) {
      // An empty optional just compares unequal to the wanted text, so no has_value() check is
      // needed first.
      EXPECT_EQ(got, std::string_view(c.want)) << '"' << c.text << '"';
    } else {
      EXPECT_FALSE(got.has_value()) << '"' << c.text << '"';
    }
  }
}

TEST(LanguageMenuItem, LabelsAndSelection) {
  auto options = language_options();
  AppSettings settings;
  settings.language = LanguageChoice::specific("en-GB");
  auto item = language_menu_item(options, settings, "en-GB");
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, (LanguageMenuItem{"en-GB", "English (UK)", true}));
  // The label contains a parenthesis followed by a quote, which would end a plain raw string,
  // hence the j delimiter.
  EXPECT_EQ(json::to_text(*item), R"j({"locale":"en-GB","label":"English (UK)","selected":true})j");

  item = language_menu_item(options, settings, "en-US");
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, (LanguageMenuItem{"en-US", "English (US)", false}));

  settings.language = LanguageChoice::automatic();
  // With an automatic choice the item is still found but is not selected.
  EXPECT_FALSE(language_menu_item(options, settings, "en-GB")->selected);

  // Only exact locales name an item: no short forms, no other case.
  EXPECT_FALSE(language_menu_item(options, settings, "en"));
  EXPECT_FALSE(language_menu_item(options, settings, "en-gb"));
  EXPECT_FALSE(language_menu_item(options, settings, "xx-XX"));
  // The list passed in is the one searched.
  EXPECT_FALSE(language_menu_item({}, settings, "en-GB"));
}

}  // namespace
}  // namespace corvane::settings
