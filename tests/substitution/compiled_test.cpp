// Compiling rule sets and applying them: candidate order, affixes, multi-word phrases, repeated
// rules, the inline HTML of one-paragraph snippets and joining into plain text and HTML.
#include "substitution/compiled.hpp"

#include <gtest/gtest.h>

namespace corvane::substitution {
namespace {

using compiled::apply_substitutions;
using compiled::compile_substitutions;

SubstitutionEntry rule(std::string id, std::string key, std::string text, std::string html = {}) {
  return SubstitutionEntry{std::move(id), std::move(key), std::move(text), std::move(html)};
}

SubstitutionOutput run(std::vector<SubstitutionEntry> entries, std::string_view text) {
  const auto set = compile_substitutions(std::move(entries));
  return join_segments(apply_substitutions(set, text));
}

TEST(ApplySubstitutions, DictionaryCases) {
  struct Case {
    const char* text;
    std::vector<SubstitutionEntry> rules;
    const char* out;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"Teh cat.", {rule("1", "teh", "the")}, "the cat.", {"1"}},
      {"(teh),", {rule("1", "teh", "the")}, "(the),", {"1"}},
      {"teh teh", {rule("1", "teh", "the")}, "the the", {"1", "1"}},
      {"teh\n\ncat", {rule("1", "teh", "the")}, "the\n\ncat", {"1"}},
      {"  teh\t", {rule("1", "teh", "the")}, "  the\t", {"1"}},
      {"tehx xteh", {rule("1", "teh", "the")}, "tehx xteh", {}},
      {"New York City!",
       {rule("1", "new york", "NY"), rule("2", "new york city", "NYC")},
       "NYC!",
       {"2"}},
      {"New York, NY",
       {rule("1", "new york", "NY"), rule("2", "new york city", "NYC")},
       "NY, NY",
       {"1"}},
      {"new, york", {rule("1", "new york", "NY")}, "new, york", {}},
      {"new (york", {rule("1", "new york", "NY")}, "new (york", {}},
      {"new york city",
       {rule("1", "new york", "NY"), rule("2", "york city", "YC")},
       "NY city",
       {"1"}},
      {"new\n york", {rule("1", "new york", "NY")}, "NY", {"1"}},
      // "sig" and "sig." compile to the same word; the smaller id wins.
      {"my sig", {rule("b", "sig.", "B"), rule("a", "sig", "A")}, "my A", {"a"}},
      {"ab", {rule("ab", "ab", "long id"), rule("a", "ab", "short id")}, "short id", {"a"}},
      {"rock & roll", {rule("1", "rock & roll", "R&R")}, "rock & roll", {}},
      {"!! x", {rule("1", "!!", "bang"), rule("2", "& x", "amp")}, "!! x", {}},
      {"ΟΔΟΣ", {rule("1", "οδοσ", "road")}, "road", {"1"}},
      {"", {rule("1", "teh", "the")}, "", {}},
      {"no rules here", {}, "no rules here", {}},
      {"a < b & c", {rule("1", "zz", "x")}, "a < b & c", {}},
  };
  for (const auto& c : cases) {
    const SubstitutionOutput out = run(c.rules, c.text);
    EXPECT_EQ(out.text, c.out) << c.text;
    EXPECT_EQ(out.applied_rule_ids, c.ids) << c.text;
    EXPECT_EQ(out.html.has_value(), !c.ids.empty()) << c.text;
  }
}

TEST(ApplySubstitutions, SegmentsMergeSourceTextAndViewTheRules) {
  const auto set = compile_substitutions({rule("1", "teh", "the", "<b>the</b>")});
  const AppliedSubstitutions applied = apply_substitutions(set, "x (teh), y teh");
  ASSERT_EQ(applied.segments.size(), 4u);
  EXPECT_EQ(std::get<SourceSegment>(applied.segments[0]).text, "x (");
  EXPECT_EQ(std::get<ReplacementSegment>(applied.segments[1]).rule_id, "1");
  EXPECT_EQ(std::get<SourceSegment>(applied.segments[2]).text, "), y ");
  EXPECT_EQ(std::get<ReplacementSegment>(applied.segments[3]).html, "<b>the</b>");

  std::vector<SubstitutionSegment> segments;
  push_source_text(segments, "");
  EXPECT_TRUE(segments.empty());
  push_source_text(segments, "a");
  push_source_text(segments, "b");
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(std::get<SourceSegment>(segments[0]).text, "ab");

  const AppliedSubstitutions empty_set = apply_substitutions(compile_substitutions({}), "a b");
  ASSERT_EQ(empty_set.segments.size(), 1u);
  EXPECT_TRUE(apply_substitutions(set, "").segments.empty());
}

TEST(ApplySubstitutions, SnippetHtml) {
  struct Case {
    const char* name;
    const char* html;
    const char* inserted;
  };
  const Case cases[] = {
      {"one paragraph goes inline", "<p>Best <em>regards</em></p>", "Best <em>regards</em>"},
      {"two paragraphs keep their blocks", "<p>a</p><p>b</p>", "<p>a</p><p>b</p>"},
      {"a list keeps its block", "<ul><li>a</li></ul>", "<ul><li>a</li></ul>"},
      {"an empty paragraph", "<p></p>", ""},
      {"too short to be a paragraph", "<p>/p>", "<p>/p>"},
  };
  for (const auto& c : cases) {
    const SubstitutionOutput out =
        run({rule("s", "sig", "Best regards", c.html)}, "a < b & \"c\" 'd' sig.");
    EXPECT_EQ(out.text, "a < b & \"c\" 'd' Best regards.") << c.name;
    ASSERT_TRUE(out.html) << c.name;
    EXPECT_EQ(*out.html,
              "a &lt; b &amp; &quot;c&quot; &#39;d&#39; " + std::string(c.inserted) + ".")
        << c.name;
  }
}

TEST(CompileSubstitutions, SkipsKeysWithoutAFirstWordAndOrdersCandidates) {
  const auto set = compile_substitutions({
      rule("1", "   ", "blank"),
      rule("2", "... new", "dots"),
      rule("3", "new", "N"),
      rule("5", "new york", "NY"),
      rule("4", "new york", "NY4"),
      rule("6", "NEW  York  City", "NYC"),
      rule("7", "rock & roll", "RR"),
  });
  ASSERT_EQ(set.rules.size(), 5u);
  EXPECT_EQ(set.rules[3].words, (std::vector<std::string>{"new", "york", "city"}));
  EXPECT_EQ(set.rules[4].words, (std::vector<std::string>{"rock", "", "roll"}));
  std::vector<std::string> order;
  for (auto position : set.index.at("new")) order.push_back(set.rules[position].entry.id);
  EXPECT_EQ(order, (std::vector<std::string>{"6", "4", "5", "3"}));
}

}  // namespace
}  // namespace corvane::substitution
