// The snippet store: the record's JSON, the save argument, save validation and checks, search,
// deletion, damaged rows and storage failures.
#include "snippets/store.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/app_database.hpp"
#include "base/json_writer.hpp"
#include "base/uuid.hpp"

namespace corvane::snippets {
namespace {

SnippetSpan plain(std::string text) { return SnippetSpan{std::move(text), false, false, {}}; }
SnippetDocument paragraph_of(std::vector<SnippetSpan> spans) {
  return SnippetDocument{{Paragraph{std::move(spans)}}};
}

TEST(SnippetJson, WritesEveryKeyInOrder) {
  // The values are positional, so they depend on the field order of Snippet: id, trigger,
  // normalized trigger, expansion text, document, enabled, applied count, last applied, created,
  // updated.
  Snippet s{
      "id-1", "Sig", "sig",        "Best", paragraph_of({SnippetSpan{"Best", false, true, {}}}),
      false,  3,     std::nullopt, "C",    "U"};
  EXPECT_EQ(
      write_snippet_json(s),
      R"({"id":"id-1","trigger_text":"Sig","normalized_trigger":"sig","expansion_text":"Best",)"
      R"("expansion_document":{"blocks":[{"kind":"paragraph","spans":[{"text":"Best","bold":false,)"
      R"("italic":true,"link":null}]}]},"enabled":false,"applied_count":3,)"
      R"("last_applied_at_utc":null,"created_at_utc":"C","updated_at_utc":"U"})");
  EXPECT_EQ(json::to_text(std::vector<Snippet>{}), "[]");
  const char* names[] = {"invalid_trigger",        "invalid_expansion", "duplicate_trigger",
                         "conflicting_dictionary", "not_found",         "database_unavailable"};
  // The cast from 0 to 5 ties each name to its enumerator's position. Reordering SnippetErrorCode
  // breaks this loop even when the names themselves stay right.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(json::to_text(static_cast<SnippetErrorCode>(i)), "\"" + std::string(names[i]) + "\"");
  }
}

TEST(SnippetInputReading, RequiredAndOptionalKeys) {
  // The document has no blocks, and reading accepts it. Whether a document may be saved is decided
  // later by save_snippet, which refuses this one.
  auto value =
      json::parse_strict(R"({"trigger_text":"sig","expansion_text":"x","enabled":true,"extra":1,)"
                         R"("expansion_document":{"blocks":[]}})");
  auto input = read_snippet_input(*value);
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->id, std::nullopt);
  EXPECT_EQ(input->trigger_text, "sig");
  EXPECT_TRUE(input->enabled);
  ASSERT_TRUE(input->expansion_document);
  EXPECT_TRUE(input->expansion_document->blocks.empty());

  // Each text is valid JSON, so the refusal comes from read_snippet_input and not from the parser.
  // The last entry shows that an error inside the document comes out with the document reader's
  // own message.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"expansion_text":"x","enabled":true})", "missing field `trigger_text`"},
      {R"({"trigger_text":"t","enabled":true})", "missing field `expansion_text`"},
      {R"({"trigger_text":"t","expansion_text":"x"})", "missing field `enabled`"},
      {R"({"trigger_text":"t","expansion_text":"x","enabled":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"id":5,"trigger_text":"t","expansion_text":"x","enabled":true})",
       "invalid type: integer `5`, expected a string"},
      {R"({"trigger_text":"t","expansion_text":"x","enabled":true,"expansion_document":{}})",
       "missing field `blocks`"},
  };
  for (const auto& [text, message] : refused) {
    auto read = read_snippet_input(*json::parse_strict(text));
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), message) << text;
  }
  // For the two optional keys, null means the same as leaving the key out.
  auto nulls = read_snippet_input(*json::parse_strict(
      R"({"id":null,"trigger_text":"t","expansion_text":"x","enabled":false,"expansion_document":null})"));
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->id, std::nullopt);
  EXPECT_EQ(nulls->expansion_document, std::nullopt);
}

class SnippetStore : public corvane::testing::AppDatabase {
 protected:
  // Passes no document, so the store has to build one from the expansion text. Without an id the
  // call creates a snippet; with one it updates the snippet of that id.
  SnippetResult<Snippet> save_plain(std::string trigger, std::string expansion,
                                    std::optional<std::string> id = std::nullopt,
                                    bool enabled = true) {
    return save_snippet(repo(), SnippetInput{std::move(id), std::move(trigger),
                                             std::move(expansion), std::nullopt, enabled});
  }
  // The text "ignored" is a marker: if it turned up in a saved snippet, the store would have taken
  // the expansion from the text instead of rendering the document.
  SnippetResult<Snippet> save_document(std::string trigger, SnippetDocument document) {
    return save_snippet(repo(), SnippetInput{std::nullopt, std::move(trigger), "ignored",
                                             std::move(document), true});
  }
  // Counts in SQL and not through search_snippets, so a test of refused saves does not depend on
  // the store's own reading.
  std::int64_t rows() const { return int_of("SELECT COUNT(*) FROM snippets"); }
  std::vector<Snippet> search(std::string_view query) {
    auto list = search_snippets(repo(), query);
    // The ASSERT macros return without a value and so cannot be used in a function with a result.
    // A failed search is therefore recorded here, and the test goes on with an empty list.
    EXPECT_TRUE(list);
    return list ? std::move(*list) : std::vector<Snippet>{};
  }
};

TEST_F(SnippetStore, SavesAPlainExpansionAsAOneParagraphDocument) {
  // The displayed trigger loses only its outer blanks, while the normalized one is also lowercased
  // with its inner runs of blanks reduced to one: "  Call   Me  " gives "Call   Me" and "call me".
  // The expansion is trimmed at both ends but keeps its inner tab.
  auto saved = save_plain("  Call   Me  ", "  Call me at 5\tpm\n ");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(uuid::is_uuid_text(saved->id));
  EXPECT_EQ(saved->trigger_text, "Call   Me");
  EXPECT_EQ(saved->normalized_trigger, "call me");
  EXPECT_EQ(saved->expansion_text, "Call me at 5\tpm");
  EXPECT_EQ(saved->expansion_document, paragraph_of({plain("Call me at 5\tpm")}));
  EXPECT_EQ(saved->applied_count, 0u);
  EXPECT_EQ(saved->created_at_utc, saved->updated_at_utc);
  EXPECT_EQ(
      text_of("SELECT expansion_document_json FROM snippets"),
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":"Call me at 5\tpm","bold":false,"italic":false,"link":null}]}]})");
  EXPECT_EQ(text_of("SELECT locale FROM snippets"), "und");
  // The empty query lists everything. Comparing whole snippets shows that the result of the save
  // equals what a later read returns, including id and times.
  auto listed = search("");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], *saved);
}

TEST_F(SnippetStore, TriggerAndPlainExpansionValidation) {
  const std::string x4000(4000, 'x');
  struct Case {
    std::string trigger;
    std::string expansion;
    std::optional<SnippetErrorCode> code;
  };
  // Lengths are measured after trimming: p1 has 2 + 4000 + 1 characters and passes, p2 has 4001
  // that all count and fails. In p3 the 4000 tabs and line feeds fall away and one letter remains.
  // Inside the text, tab and line feed are allowed, but a carriage return (p4) and a C1 control
  // (p6) are not. In p7 the no-break space counts as blank, so nothing is left. Each accepted case
  // needs its own trigger, or it would fail as a duplicate.
  const Case cases[] = {
      {std::string(60, 't'), "x", std::nullopt},
      {std::string(61, 'u'), "x", SnippetErrorCode::invalid_trigger},
      {" \t ", "x", SnippetErrorCode::invalid_trigger},
      {"a\u0007b", "x", SnippetErrorCode::invalid_trigger},
      {"", "", SnippetErrorCode::invalid_trigger},  // the trigger is checked first
      {"p1", "  " + x4000 + "\n", std::nullopt},
      {"p2", x4000 + "y", SnippetErrorCode::invalid_expansion},
      {"p3", std::string(2000, '\t') + "é" + std::string(2000, '\n'), std::nullopt},
      {"p4", "a\r\nb", SnippetErrorCode::invalid_expansion},
      {"p5", "a\tb\nc", std::nullopt},
      {"p6", "a\u0080b", SnippetErrorCode::invalid_expansion},
      {"p7", " \n\u00a0 ", SnippetErrorCode::invalid_expansion},
      {"p8", "", SnippetErrorCode::invalid_expansion},
  };
  for (const auto& c : cases) {
    const auto before = rows();
    auto saved = save_plain(c.trigger, c.expansion);
    if (c.code) {
      ASSERT_FALSE(saved) << c.trigger;
      EXPECT_EQ(saved.error(), *c.code) << c.trigger;
      EXPECT_EQ(rows(), before);
    } else {
      // The streamed message is evaluated only when the expectation fails, so error() is read only
      // when there is an error.
      EXPECT_TRUE(saved) << c.trigger << " " << error_code_name(saved.error());
    }
  }
}

TEST_F(SnippetStore, DocumentValidation) {
  // Each "&" becomes "&amp;", so 300 of them make 1,500 characters, and the paragraph and bold
  // tags add 24. The total of 1,524 stays below the limit of 4,000.
  const SnippetDocument long_html =
      paragraph_of({SnippetSpan{std::string(300, '&'), true, false, {}}});
  const SnippetDocument bold_many = [] {
    SnippetDocument d;
    // 1,000 plain characters, but 4,007 of HTML: every "<" becomes "&lt;".
    d.blocks.push_back(Paragraph{{plain(std::string(1000, '<'))}});
    return d;
  }();
  struct Case {
    const char* name;
    SnippetDocument document;
    bool accepted;
  };
  // A given document is held to stricter rules than a plain expansion: tab and line feed are
  // refused inside a span. One list without items spoils the whole document, while an empty
  // paragraph is fine as long as some other text is not blank. Links that rendering would merely
  // drop are refused here, and an empty link is not the same as no link.
  const Case cases[] = {
      {"no blocks", {}, false},
      {"list without items", {{Paragraph{{plain("a")}}, BulletList{}}}, false},
      {"only empty spans", {{Paragraph{{plain(""), plain(" ")}}, Paragraph{}}}, false},
      {"line feed in a span", paragraph_of({plain("a\nb")}), false},
      {"tab in a span", paragraph_of({plain("a\tb")}), false},
      {"C1 control in an item", {{OrderedList{{SnippetListItem{{plain("a\u0090")}}}}}}, false},
      {"capital https",
       paragraph_of({SnippetSpan{"x", false, false, std::string("HTTPS://e.test")}}), true},
      {"mailto", paragraph_of({SnippetSpan{"x", false, false, std::string("mailto:a@e.test")}}),
       true},
      {"ftp", paragraph_of({SnippetSpan{"x", false, false, std::string("ftp://e.test")}}), false},
      {"relative", paragraph_of({SnippetSpan{"x", false, false, std::string("/page")}}), false},
      {"empty link", paragraph_of({SnippetSpan{"x", false, false, std::string()}}), false},
      {"html over 4000 with short text", bold_many, false},
      {"html under 4000", long_html, true},
      {"empty paragraph beside text", {{Paragraph{}, Paragraph{{plain("a")}}}}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto before = rows();
    // The counter gives every case a trigger of its own, so no case can fail as a duplicate of an
    // earlier one.
    auto saved = save_document("trigger " + std::to_string(n++), c.document);
    EXPECT_EQ(saved.has_value(), c.accepted) << c.name;
    // If a bad document were accepted, there would be no error to read. The expectation above has
    // already reported that, so these checks are skipped.
    if (!c.accepted && !saved) {
      EXPECT_EQ(saved.error(), SnippetErrorCode::invalid_expansion) << c.name;
      EXPECT_EQ(rows(), before);
    }
  }
}

TEST_F(SnippetStore, ADocumentStoresItsPlainRenderingUntrimmed) {
  const SnippetDocument document{
      {Paragraph{{plain(" Thanks, ")}}, BulletList{{SnippetListItem{{plain("one")}}}}}};
  auto saved = save_document("thx", document);
  ASSERT_TRUE(saved);
  // The blanks around "Thanks," survive, unlike in a plain expansion, which is trimmed. The stored
  // text is exactly the document's plain rendering.
  EXPECT_EQ(saved->expansion_text, " Thanks, \n- one");
  EXPECT_EQ(saved->expansion_document, document);
}

TEST_F(SnippetStore, DuplicatesConflictsAndIds) {
  auto first = save_plain("Call Me", "a");
  ASSERT_TRUE(first);
  // Duplicates are found by the normalized trigger: " call  me" and "Call Me" both become "call
  // me".
  auto duplicate = save_plain(" call  me", "b");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), SnippetErrorCode::duplicate_trigger);
  // Gives the only row recognizable values, so that the next save shows which columns an update
  // keeps and which it rewrites.
  exec(
      "UPDATE snippets SET applied_count = 7, last_applied_at_utc = 'L', created_at_utc = 'C', "
      "updated_at_utc = 'U'");
  // A snippet is no duplicate of itself: with its own id the same trigger may be saved again. The
  // count, the last use and the creation time are carried over, and only the update time is new.
  auto again = save_plain("CALL ME", "c", first->id, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->trigger_text, "CALL ME");
  EXPECT_EQ(again->expansion_text, "c");
  EXPECT_FALSE(again->enabled);
  EXPECT_EQ(again->applied_count, 7u);
  EXPECT_EQ(again->last_applied_at_utc, "L");
  EXPECT_EQ(again->created_at_utc, "C");
  EXPECT_NE(again->updated_at_utc, "U");

  // An unknown id is refused, not used for a new row, so the number of rows stays at 1.
  auto missing = save_plain("new one", "x", "no-such-id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), SnippetErrorCode::not_found);
  EXPECT_EQ(rows(), 1);

  // The entry is disabled, learned and of another locale, and it conflicts all the same. What
  // counts is that its normalized recognized text "my sig" equals the normalized trigger.
  exec(
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, "
      "recognized_text, normalized_recognized, locale, source, enabled, created_at_utc, "
      "updated_at_utc) VALUES ('d', 'replacement', 'x', 'x', 'My Sig', 'my sig', 'fr', 'learned', "
      "0, 'T', 'T')");
  auto conflicting = save_plain("my SIG", "Best");
  ASSERT_FALSE(conflicting);
  EXPECT_EQ(conflicting.error(), SnippetErrorCode::conflicting_dictionary);
  // Only the whole trigger conflicts; containing the dictionary's text is not enough.
  EXPECT_TRUE(save_plain("my sig please", "Best"));
}

TEST_F(SnippetStore, SearchOrderAndMatching) {
  ASSERT_TRUE(save_plain("thanks", "Thank you very much"));
  ASSERT_TRUE(save_plain("addr", "Main STREET 1"));
  ASSERT_TRUE(save_plain("école", "ÉCOLE Name"));
  auto names = [](const std::vector<Snippet>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.trigger_text);
    return out;
  };
  // A blank query lists everything. The order follows the bytes of the normalized trigger, so
  // "école" comes after "thanks": its first letter is encoded outside ASCII.
  EXPECT_EQ(names(search("  ")), (std::vector<std::string>{"addr", "thanks", "école"}));
  // The match may lie in the middle of the trigger; "Street" below is found in the expansion.
  EXPECT_EQ(names(search("ank")), (std::vector<std::string>{"thanks"}));
  EXPECT_EQ(names(search("Street")), (std::vector<std::string>{"addr"}));  // ASCII lowercased
  EXPECT_EQ(names(search("cole")), (std::vector<std::string>{"école"}));
  // SQL turns the expansion into "École name" with its capital É intact. The query must have had
  // its É folded to é as well, because otherwise "École n" would be found in it.
  EXPECT_EQ(names(search("École n")), (std::vector<std::string>{}));  // lower() folds ASCII only
  EXPECT_EQ(names(search("100%")), (std::vector<std::string>{}));

  // Rows of one normalized trigger (another locale, written elsewhere): enabled first, then the
  // most recently updated, then the id.
  exec(
      "INSERT INTO snippets (id, trigger_text, normalized_trigger, expansion_text, locale, "
      "enabled, "
      "created_at_utc, updated_at_utc) VALUES "
      "('b', 'zz', 'zz', 'x', 'l1', 0, 'T', '2'), ('c', 'zz', 'zz', 'x', 'l2', 1, 'T', '1'), "
      "('a', 'zz', 'zz', 'x', 'l3', 1, 'T', '1'), ('d', 'zz', 'zz', 'x', 'l4', 1, 'T', '3')");
  std::vector<std::string> ids;
  for (const auto& s : search("zz")) ids.push_back(s.id);
  // Row b is the second newest but disabled, so it comes last. Of the enabled rows d has the
  // latest update, and a and c share theirs, so the id puts a before c.
  EXPECT_EQ(ids, (std::vector<std::string>{"d", "a", "c", "b"}));
}

TEST_F(SnippetStore, AnUnreadableStoredDocumentDoesNotHideTheList) {
  ASSERT_TRUE(save_plain("good", "fine"));
  // Two kinds of rows that this store's save does not produce: one whose document has an unknown
  // kind, and one with no document at all.
  exec(
      "INSERT INTO snippets (id, trigger_text, normalized_trigger, expansion_text, "
      "expansion_document_json, locale, created_at_utc, updated_at_utc) VALUES "
      "('old', 'sig', 'sig', 'Best regards', '{\"blocks\":[{\"kind\":\"heading\"}]}', 'und', "
      "'T', 'T'), ('legacy', 'bye', 'bye', 'Bye now', NULL, 'und', 'T', 'T')");
  ::testing::internal::CaptureStderr();
  auto list = search("");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(list.size(), 3u);
  // The rows come back as bye, good, sig. A NULL document is a normal case and is read from the
  // text without a message, so the single logged line belongs to the row "old".
  EXPECT_EQ(list[0].expansion_document, paragraph_of({plain("Bye now")}));
  EXPECT_EQ(list[2].id, "old");
  EXPECT_EQ(list[2].expansion_document, paragraph_of({plain("Best regards")}));
  EXPECT_EQ(err.rfind("[snippets] ", 0), 0u);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(SnippetStore, Delete) {
  auto saved = save_plain("gone", "x");
  ASSERT_TRUE(saved);
  EXPECT_EQ(delete_snippet(repo(), "unknown").error(), SnippetErrorCode::not_found);
  EXPECT_TRUE(delete_snippet(repo(), saved->id));
  // Deleting is not repeatable: the second call for the same id reports not_found instead of
  // succeeding quietly.
  EXPECT_EQ(delete_snippet(repo(), saved->id).error(), SnippetErrorCode::not_found);
  EXPECT_EQ(rows(), 0);
}

TEST_F(SnippetStore, StorageFailures) {
  // The abort raised by this trigger reaches the store as a constraint failure on insert. The
  // table is empty, so the duplicate_trigger expected below comes from how that failure is
  // translated and not from an existing row.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON snippets "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(save_plain("t", "x").error(), SnippetErrorCode::duplicate_trigger);
  exec("DROP TRIGGER refuse");
  // SQLite keeps 'lots' as text in the count column. Unlike an unreadable document, which falls
  // back to its text, a count that is no number fails the whole search.
  exec(
      "INSERT INTO snippets (id, trigger_text, normalized_trigger, expansion_text, locale, "
      "applied_count, created_at_utc, updated_at_utc) VALUES ('bad', 't', 't', 'x', 'und', "
      "'lots', 'T', 'T')");
  EXPECT_EQ(search_snippets(repo(), "").error(), SnippetErrorCode::database_unavailable);
  repo().poison_for_test();
  EXPECT_EQ(save_plain("u", "x").error(), SnippetErrorCode::database_unavailable);
  EXPECT_EQ(search_snippets(repo(), "").error(), SnippetErrorCode::database_unavailable);
  // The row "bad" exists, so the error comes from the poisoned repository and not from a missing
  // id.
  EXPECT_EQ(delete_snippet(repo(), "bad").error(), SnippetErrorCode::database_unavailable);
  // Validation answers before the database is touched.
  EXPECT_EQ(save_plain("", "x").error(), SnippetErrorCode::invalid_trigger);
}

}  // namespace
}  // namespace corvane::snippets
