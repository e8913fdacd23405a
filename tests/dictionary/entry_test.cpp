// The dictionary records on the wire: the entry and page JSON byte for byte, the error names,
// and the reading of the save argument.
#include "dictionary/entry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.hpp"

namespace corvane::dictionary {
namespace {

// Compares exact texts in both directions: records built by hand go out through json::to_text, and
// JSON literals come in through json::parse_strict and read_dictionary_entry_input. The output
// tests compare whole strings, so member order, explicit nulls and the absence of white space are
// all part of the contract. The input tests share the read helper, which keeps a text that does
// not parse apart from a parsed value that the reader refuses. A refused input carries a message
// string, not a DictionaryErrorCode.
TEST(DictionaryEntryJson, WritesEveryMemberInOrderWithNulls) {
  // The members are filled by position, so reordering the struct breaks this list. The count is
  // 2^64 - 1, the largest unsigned 64-bit value; a writer that went through a signed integer or a
  // double would change its digits.
  DictionaryEntry vocabulary{"id-1",
                             DictionaryEntryKind::vocabulary,
                             "ACME",
                             "acme",
                             std::nullopt,
                             std::nullopt,
                             DictionaryEntrySource::learned,
                             true,
                             18446744073709551615ULL,
                             std::nullopt,
                             "2026-01-02T03:04:05.006Z",
                             "2026-01-02T03:04:05.007Z"};
  EXPECT_EQ(
      json::to_text(vocabulary),
      R"({"id":"id-1","kind":"vocabulary","preferred_text":"ACME","normalized_preferred":"acme",)"
      R"("recognized_text":null,"normalized_recognized":null,"source":"learned","enabled":true,)"
      R"("applied_count":18446744073709551615,"last_applied_at_utc":null,)"
      R"("created_at_utc":"2026-01-02T03:04:05.006Z","updated_at_utc":"2026-01-02T03:04:05.007Z"})");

  DictionaryEntry replacement = vocabulary;
  replacement.kind = DictionaryEntryKind::replacement;
  // The inner quotes must come out as \" in the JSON, in both the original and the normalized
  // text.
  replacement.recognized_text = "Teh \"x\"";
  replacement.normalized_recognized = "teh \"x\"";
  replacement.source = DictionaryEntrySource::manual;
  replacement.enabled = false;
  replacement.applied_count = 0;
  replacement.last_applied_at_utc = "2026-01-03T00:00:00.000Z";
  DictionaryPage page{{replacement}, std::string("abc")};
  EXPECT_EQ(
      json::to_text(page),
      R"({"items":[{"id":"id-1","kind":"replacement","preferred_text":"ACME",)"
      R"("normalized_preferred":"acme","recognized_text":"Teh \"x\"",)"
      R"("normalized_recognized":"teh \"x\"","source":"manual","enabled":false,)"
      R"("applied_count":0,"last_applied_at_utc":"2026-01-03T00:00:00.000Z",)"
      R"("created_at_utc":"2026-01-02T03:04:05.006Z","updated_at_utc":"2026-01-02T03:04:05.007Z"}],)"
      R"("next_cursor":"abc"})");
  // An empty page still writes both members: an empty array and a null cursor.
  EXPECT_EQ(json::to_text(DictionaryPage{}), R"({"items":[],"next_cursor":null})");
}

// The index is cast to the enum, so the table fixes the numeric order of the codes as well as
// their names: 4 must be invalid_cursor. A new code needs its name here and a higher loop bound.
TEST(DictionaryErrorCode, NamesInOrder) {
  const char* names[] = {"invalid_phrase",
                         "missing_recognized_text",
                         "duplicate_vocabulary",
                         "duplicate_replacement",
                         "invalid_cursor",
                         "conflict",
                         "not_found",
                         "database_unavailable"};
  for (int i = 0; i < 8; ++i) {
    const auto code = static_cast<DictionaryErrorCode>(i);
    EXPECT_EQ(error_code_name(code), names[i]);
    EXPECT_EQ(json::to_text(code), "\"" + std::string(names[i]) + "\"");
  }
}

expected<DictionaryEntryInput, std::string> read(std::string_view text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value) << text;
  return read_dictionary_entry_input(*value);
}

TEST(DictionaryEntryInput, ReadsBothKinds) {
  // The unknown member "extra" is skipped, even though its value is an array.
  auto vocabulary = read(R"({"kind":"vocabulary","preferred_text":"ACME","extra":[1]})");
  ASSERT_TRUE(vocabulary) << vocabulary.error();
  // std::get throws when the variant holds the other alternative, so a wrongly chosen kind fails
  // the test here.
  const auto& v = std::get<VocabularyInput>(*vocabulary);
  EXPECT_EQ(v.id, std::nullopt);
  EXPECT_EQ(v.preferred_text, "ACME");

  // Here kind is not the first member, so the reader may not depend on member order.
  auto replacement =
      read(R"({"recognized_text":"teh","kind":"replacement","id":"x","preferred_text":"the"})");
  ASSERT_TRUE(replacement) << replacement.error();
  const auto& r = std::get<ReplacementInput>(*replacement);
  EXPECT_EQ(r.id, "x");
  EXPECT_EQ(r.recognized_text, "teh");
  EXPECT_EQ(r.preferred_text, "the");

  // An explicit null id reads the same as an absent one.
  auto null_id = read(R"({"kind":"vocabulary","id":null,"preferred_text":"a"})");
  ASSERT_TRUE(null_id);
  EXPECT_EQ(std::get<VocabularyInput>(*null_id).id, std::nullopt);
}

TEST(DictionaryEntryInput, RefusesWithTheDecoderMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"preferred_text":"a"})", "missing field `kind`"},
      {R"({"kind":"heading","preferred_text":"a"})",
       "unknown variant `heading`, expected `vocabulary` or `replacement`"},
      {R"({"kind":"vocabulary"})", "missing field `preferred_text`"},
      {R"({"kind":"replacement","preferred_text":"a"})", "missing field `recognized_text`"},
      {R"({"kind":"vocabulary","preferred_text":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"kind":"vocabulary","id":7,"preferred_text":"a"})",
       "invalid type: integer `7`, expected a string"},
  };
  // Messages are compared in full, including the offending value and its JSON type, so rewording
  // one breaks its row.
  for (const auto& [text, message] : cases) {
    auto input = read(text);
    ASSERT_FALSE(input) << text;
    EXPECT_EQ(input.error(), message) << text;
  }
  // A value that is not an object is refused too; only the refusal is checked, not its wording.
  EXPECT_FALSE(read_dictionary_entry_input(json::Value("vocabulary")));
}

}  // namespace
}  // namespace corvane::dictionary
