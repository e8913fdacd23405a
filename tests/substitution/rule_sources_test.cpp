// Reading the rules of a dictation from the database: which rows take part, one rule per key,
// snippet preparation (damaged documents included) and the two compiled sets.
#include "substitution/rule_sources.hpp"

#include <gtest/gtest.h>

#include "../support/app_database.hpp"

namespace corvane::substitution {
namespace {

class RuleSources : public corvane::testing::AppDatabase {
 protected:
  void replacement(std::string_view id, std::string_view recognized, std::string_view preferred,
                   std::string_view updated, int enabled = 1, std::string_view locale = "und") {
    exec(
        "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, "
        "recognized_text, normalized_recognized, locale, source, enabled, created_at_utc, "
        "updated_at_utc) VALUES ('" +
        std::string(id) + "', 'replacement', '" + std::string(preferred) + "', 'p', '" +
        std::string(recognized) + "', '" + std::string(recognized) + "', '" + std::string(locale) +
        "', 'manual', " + std::to_string(enabled) + ", 'T', '" + std::string(updated) + "')");
  }
  void snippet(std::string_view id, std::string_view trigger, std::string_view text,
               std::optional<std::string_view> document, std::string_view updated, int enabled = 1,
               std::string_view locale = "und") {
    exec(
        "INSERT INTO snippets (id, trigger_text, normalized_trigger, expansion_text, "
        "expansion_document_json, locale, enabled, created_at_utc, updated_at_utc) VALUES ('" +
        std::string(id) + "', '" + std::string(trigger) + "', '" + std::string(trigger) + "', '" +
        std::string(text) + "', " +
        (document ? "'" + std::string(*document) + "'" : std::string("NULL")) + ", '" +
        std::string(locale) + "', " + std::to_string(enabled) + ", 'T', '" + std::string(updated) +
        "')");
  }
  std::vector<ReplacementRow> replacements() {
    auto rows =
        repo().with_connection([](store::Connection& c) { return load_replacement_rows(c); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<ReplacementRow>{};
  }
  std::vector<SnippetRow> snippets() {
    auto rows = repo().with_connection([](store::Connection& c) { return load_snippet_rows(c); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<SnippetRow>{};
  }
};

TEST_F(RuleSources, EnabledReplacementsOfEveryLocaleNewestFirstPerKey) {
  replacement("b", "teh", "the", "2026-01-01T00:00:00.000Z");
  replacement("c", "teh", "THE", "2026-02-01T00:00:00.000Z", 1, "de");
  replacement("a", "teh", "tHe", "2026-02-01T00:00:00.000Z", 1, "fr");
  replacement("d", "abc", "ABC", "2026-01-01T00:00:00.000Z");
  replacement("e", "off", "OFF", "2026-03-01T00:00:00.000Z", 0);
  exec(
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, locale, "
      "source, created_at_utc, updated_at_utc) VALUES ('v', 'vocabulary', 'teh', 'teh', 'und', "
      "'manual', 'T', 'T')");
  const auto rows = replacements();
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "a", "c", "b"}));
  const auto kept = dedupe_replacements(rows);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, "d");
  EXPECT_EQ(kept[1].id, "a");
  EXPECT_EQ(kept[1].preferred_text, "tHe");
}

TEST_F(RuleSources, SnippetsArePreparedWithTheirRendering) {
  snippet("s2", "sig", "Old", std::nullopt, "2026-01-01T00:00:00.000Z");
  snippet("s1", "sig", "Best\nregards",
          R"({"blocks":[{"kind":"paragraph","spans":[{"text":"Best","bold":true,"italic":false}]},)"
          R"({"kind":"paragraph","spans":[{"text":"regards","bold":false,"italic":false}]}]})",
          "2026-02-01T00:00:00.000Z", 1, "xx");
  snippet("s3", "bye", "Bye & <3", std::nullopt, "T");
  snippet("s4", "off", "x", std::nullopt, "T", 0);
  const auto entries = prepare_snippet_rules(snippets());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "s3");
  EXPECT_EQ(entries[0].replacement_html, "<p>Bye &amp; &lt;3</p>");
  EXPECT_EQ(entries[1].id, "s1");
  EXPECT_EQ(entries[1].key, "sig");
  EXPECT_EQ(entries[1].replacement_text, "Best\nregards");  // the stored text, not the rendering
  EXPECT_EQ(entries[1].replacement_html, "<p><strong>Best</strong></p><p>regards</p>");
}

TEST_F(RuleSources, ADamagedSnippetFallsBackToItsText) {
  snippet("bad", "sig", "Best regards", "{\"blocks\":", "T");
  snippet("ok", "thx", "Thanks", std::nullopt, "T");
  ::testing::internal::CaptureStderr();
  const auto entries = prepare_snippet_rules(snippets());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].replacement_html, "<p>Best regards</p>");
  EXPECT_EQ(entries[1].replacement_html, "<p>Thanks</p>");
  EXPECT_EQ(err.rfind("[snippets] ", 0), 0u);
}

TEST_F(RuleSources, AColumnThatIsNotTextEndsTheReading) {
  exec(
      "INSERT INTO snippets (id, trigger_text, normalized_trigger, expansion_text, "
      "expansion_document_json, locale, created_at_utc, updated_at_utc) VALUES ('n', 't', 't', "
      "'x', x'7b7d', 'und', 'T', 'T')");  // a blob
  auto rows = repo().with_connection([](store::Connection& c) { return load_snippet_rows(c); });
  EXPECT_FALSE(rows);
  exec(
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, "
      "recognized_text, normalized_recognized, locale, source, created_at_utc, updated_at_utc) "
      "VALUES (x'07', 'replacement', 'x', 'x', 'y', 'y', 'und', 'manual', 'T', 'T')");
  auto replacements =
      repo().with_connection([](store::Connection& c) { return load_replacement_rows(c); });
  EXPECT_FALSE(replacements);
}

TEST_F(RuleSources, CompileRuleSetsGivesTheDictionaryThenTheSnippets) {
  const RuleSets sets = compile_rule_sets({ReplacementRow{"d", "teh", "the"}},
                                          {SubstitutionEntry{"s", "the", "THE!", "<p>x</p>"}});
  ASSERT_EQ(sets.dictionary.rules.size(), 1u);
  EXPECT_EQ(sets.dictionary.rules[0].entry.replacement_html, "");
  const auto first = join_segments(compiled::apply_substitutions(sets.dictionary, "teh end"));
  const auto second = join_segments(compiled::apply_substitutions(sets.snippets, first.text));
  EXPECT_EQ(second.text, "THE! end");
  EXPECT_EQ(second.html, "x end");
}

}  // namespace
}  // namespace corvane::substitution
