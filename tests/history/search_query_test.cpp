/*
 * Checks how typed search text becomes a full-text expression: each usable word turns into a
 * quoted prefix term, and the terms are joined with AND. The plan's kind tells a blank query from
 * one that matches and from one that can find nothing.
 */
#include "history/search_query.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::history {
namespace {

using namespace std::string_literals;

TEST(FtsPrefixTerm, QuotesTheWordAndDoublesItsQuotes) {
  EXPECT_EQ(fts_prefix_term("café"), "\"café\"*");
  // Each inner quote is doubled and the star stays outside the closing quote, so the word is taken
  // literally and still matches as a prefix.
  EXPECT_EQ(fts_prefix_term("say\"hi\""), "\"say\"\"hi\"\"\"*");
  EXPECT_EQ(fts_prefix_term("\""), "\"\"\"\"*");
}

TEST(PlanSearch, TurnsEachWordIntoAPrefixPhrase) {
  using Kind = SearchPlan::Kind;
  struct Case {
    std::string query;
    Kind kind;
    // Empty for both newest and nothing, so the kind has to be compared as well.
    std::string expression;
  } cases[] = {
      {"", Kind::newest, ""},
      {" \t\n\u00a0\u3000", Kind::newest, ""},
      {"café au", Kind::match, "\"café\"* AND \"au\"*"},
      {"  café\u2003\u2003au  ", Kind::match, "\"café\"* AND \"au\"*"},
      {"OR NEAR NOT", Kind::match, "\"OR\"* AND \"NEAR\"* AND \"NOT\"*"},
      {"a\"b", Kind::match, "\"a\"\"b\"*"},
      {"-fun* (x):", Kind::match, "\"-fun*\"* AND \"(x):\"*"},
      // Words without a letter, number or private-use character are left out.
      {"caf -- !!", Kind::match, "\"caf\"*"},
      {"-- ... \"\"", Kind::nothing, ""},
      {"\xF0\x9F\x8E\x89", Kind::nothing, ""},
      {"42", Kind::match, "\"42\"*"},
      {"\xEE\x80\x80", Kind::match, "\"\xEE\x80\x80\"*"},
      // NUL separates words like white space, but a query of NULs alone is not blank.
      {"caf\0au"s, Kind::match, "\"caf\"* AND \"au\"*"},
      {"\0\0"s, Kind::nothing, ""},
  };
  for (const auto& c : cases) {
    SearchPlan plan = plan_search(c.query);
    EXPECT_EQ(plan.kind, c.kind) << c.query;
    EXPECT_EQ(plan.expression, c.expression) << c.query;
  }
}

}  // namespace
}  // namespace corvane::history
