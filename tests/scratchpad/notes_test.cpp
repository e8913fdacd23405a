// Scratchpad notes: the document's JSON and plain text, titles, the stored forms a row may hold,
// and the list, save and delete bodies over a migrated database.
#include "scratchpad/notes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/app_database.hpp"
#include "base/base64.hpp"
#include "base/json_writer.hpp"
#include "base/uuid.hpp"

namespace corvane::scratchpad {
namespace {

using K = ScratchpadBlockKind;

ScratchpadBlock block(K kind, std::vector<ScratchpadSpan> spans) {
  return ScratchpadBlock{kind, std::move(spans)};
}
// A span with no formatting: the flags left out, in the order bold, italic, underline, stay false.
ScratchpadSpan plain(std::string text) { return ScratchpadSpan{std::move(text)}; }

// Compares the exact text because key order is part of the format, and false flags are written out
// too. A block without spans and a block with one empty span are different documents and must both
// survive the round trip. Unknown keys are skipped when reading.
TEST(ScratchpadDocumentJson, WritesKeysInOrderAndReadsItBack) {
  ScratchpadDocument doc{{block(K::numbered, {ScratchpadSpan{"a\"b", true, false, true}}),
                          block(K::bullet, {}), block(K::paragraph, {plain("")})}};
  const std::string text = write_document_json(doc);
  EXPECT_EQ(text,
            R"({"blocks":[{"kind":"numbered","spans":[{"text":"a\"b","bold":true,"italic":false,)"
            R"("underline":true}]},{"kind":"bullet","spans":[]},{"kind":"paragraph","spans":)"
            R"([{"text":"","bold":false,"italic":false,"underline":false}]}]})");
  auto back = read_document_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, doc);
  auto empty = read_document_json(R"({"blocks":[],"extra":{"x":1}})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->blocks.empty());
}

// Each row breaks one rule. Nothing is filled in for a missing key, a number does not pass for a
// flag, null does not pass for text, kinds are matched with their case, and a repeated key is
// refused even though unknown keys are allowed.
TEST(ScratchpadDocumentJson, RefusesWhatIsNotExactlyADocument) {
  // A complete span, so that in the row built from it the second "bold" is the only fault.
  const char* span_ok = R"("text":"x","bold":false,"italic":false,"underline":false)";
  const std::vector<std::string> bad = {
      R"({})",
      R"({"blocks":{}})",
      R"({"blocks":[{"spans":[]}]})",
      R"({"blocks":[{"kind":"Paragraph","spans":[]}]})",
      R"({"blocks":[{"kind":"paragraph"}]})",
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":"x","bold":1,"italic":false,"underline":false}]}]})",
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":"x","bold":false,"italic":false}]}]})",
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":null,"bold":false,"italic":false,"underline":false}]}]})",
      std::string(R"({"blocks":[{"kind":"paragraph","spans":[{)") + span_ok +
          R"(,"bold":true}]}]})",
      R"({"blocks":[],"blocks":[]})",
      R"([])",
      "",
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(read_document_json(text)) << text;
  }
}

// The counter runs 1, 2 for a and b, and the bullet resets it, so d is 1 again. The paragraph
// resets it once more, so g is 1 and the empty numbered block still takes "2. ". Spans of one
// block are joined with nothing between them, as in "ef", and blocks with a line feed that is not
// added after the last.
TEST(ScratchpadPlainText, NumbersRestartAfterAnyOtherBlock) {
  ScratchpadDocument doc{{block(K::numbered, {plain("a")}), block(K::numbered, {plain("b")}),
                          block(K::bullet, {plain("c")}), block(K::numbered, {plain("d")}),
                          block(K::paragraph, {plain("e"), ScratchpadSpan{"f", true}}),
                          block(K::numbered, {plain("g")}), block(K::numbered, {})}};
  EXPECT_EQ(document_plain_text(doc), "1. a\n2. b\n\u2022 c\n1. d\nef\n1. g\n2. ");
  EXPECT_EQ(document_plain_text(ScratchpadDocument{}), "");
  EXPECT_EQ(document_plain_text(ScratchpadDocument{{block(K::paragraph, {})}}), "");
}

TEST(ScratchpadDocumentFromBody, OneParagraphPerLineKeepingEmptyLinesAndReturns) {
  // Returns the text of each line and checks on the way that each became an unformatted paragraph
  // with one span. The size is tested again before indexing because EXPECT_EQ does not stop the
  // test.
  auto lines = [](std::string_view body) {
    std::vector<std::string> out;
    for (const auto& b : document_from_body(body).blocks) {
      EXPECT_EQ(b.kind, K::paragraph);
      EXPECT_EQ(b.spans.size(), 1u);
      if (b.spans.size() == 1) {
        EXPECT_FALSE(b.spans[0].bold || b.spans[0].italic || b.spans[0].underline);
        out.push_back(b.spans[0].text);
      }
    }
    return out;
  };
  EXPECT_EQ(lines(""), std::vector<std::string>({""}));
  // Only the line feed splits, so the carriage return stays with "b". Three line feeds give four
  // paragraphs, the last one empty; by the same rule an empty body gives one empty paragraph.
  EXPECT_EQ(lines("a\n\nb\r\n"), std::vector<std::string>({"a", "", "b\r", ""}));
  EXPECT_EQ(lines("\n"), std::vector<std::string>({"", ""}));
}

// A given title is trimmed and cut to 200 characters. A blank one is replaced by the first seven
// words of the plain text, joined by single spaces across line breaks and cut to 80 characters, so
// w100 gives 80. If both are blank there is no title. The ideographic space U+3000 counts as
// blank.
TEST(ScratchpadTitle, GivenDerivedAndRefused) {
  const std::string a250(250, 'a');
  const std::string w100(100, 'w');
  struct Case {
    std::string title, plain;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"  My note \n", "ignored", "My note"},
      {a250, "", std::string(200, 'a')},
      {std::string(), "", std::nullopt},
      {" \t", "one two  three\nfour five six seven eight nine ten eleven",
       "one two three four five six seven"},
      {"", "\u2022 item and more", "\u2022 item and more"},
      {"", w100, std::string(80, 'w')},
      {"\u3000", "  \n ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(note_title(c.title, c.plain), c.expected) << c.title << " / " << c.plain;
  }
  // Characters are scalar values: 200 of two bytes each are 400 bytes.
  std::string accented;
  // 210 characters make 420 bytes. A cut at 200 bytes would keep only 100 characters, while the
  // right one keeps 400 bytes.
  for (int i = 0; i < 210; ++i) accented += "\u00e9";
  auto cut = note_title(accented, "");
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, accented.substr(0, 400));
}

// The stored text may be the current prefixed JSON or an older note's rich text in base64.
// Anything unreadable falls back to the body. The body "l1\nl2" matches none of the stored
// documents, so the expected value shows which source was used.
TEST(ScratchpadNoteRow, ReadsTheStoredFormsAndFallsBackToTheBody) {
  ScratchpadDocument doc{{block(K::bullet, {ScratchpadSpan{"x", false, true}})}};
  struct Case {
    std::string rich_text;
    ScratchpadDocument expected;
  };
  // In the rich text row, \b and \b0 switch bold on and off, and \par opens a further paragraph,
  // which stays empty. In the surrogate row, -10179 is a signed 16-bit value: adding 65536 gives
  // 55357, or 0xD83D, which has no partner and becomes U+FFFD. The row with an explicit length of
  // 13 needs it to keep the NUL after its twelve characters, since a plain literal would end
  // there.
  const std::vector<Case> cases = {
      {stored_rich_text(doc), doc},
      // A damaged current form shows the body instead of failing every listing.
      {std::string(SCRATCHPAD_JSON_PREFIX), document_from_body("l1\nl2")},
      {std::string(SCRATCHPAD_JSON_PREFIX) + R"({"blocks":[{"kind":"bullet"}]})",
       document_from_body("l1\nl2")},
      {base64::encode("{\\rtf1 a \\b b\\b0\\par}"),
       ScratchpadDocument{{block(K::paragraph, {plain("a "), ScratchpadSpan{"b", true}}),
                           block(K::paragraph, {})}}},
      // A lone high surrogate at the very end of an older note.
      {base64::encode("{\\rtf1 \\u-10179?}"),
       ScratchpadDocument{{block(K::paragraph, {plain("\uFFFD")})}}},
      {base64::encode("plain text, not rich text"), document_from_body("l1\nl2")},
      {std::string("e1xydGYxIHh9\0", 13), document_from_body("l1\nl2")},
      {"not base64 of anything", document_from_body("l1\nl2")},
      {"", document_from_body("l1\nl2")},
  };
  // The other columns must come through unchanged in every row, including those where the document
  // had to be rebuilt from the body.
  for (const auto& c : cases) {
    auto note = note_from_row("id", "T", "l1\nl2", c.rich_text, 42);
    EXPECT_EQ(note.document, c.expected) << c.rich_text;
    EXPECT_EQ(note.id, "id");
    EXPECT_EQ(note.title, "T");
    EXPECT_EQ(note.body, "l1\nl2");
    EXPECT_EQ(note.updated_at, 42);
  }
}

TEST(ScratchpadNoteJson, FieldsInOrder) {
  // The body and the document disagree on purpose: both are written as they stand, and neither is
  // derived from the other.
  ScratchpadNote note{"n1", "T", "b", ScratchpadDocument{}, -5};
  EXPECT_EQ(json::to_text(note),
            R"({"id":"n1","title":"T","body":"b","document":{"blocks":[]},"updated_at":-5})");
}

// A missing id and a null id both mean a new note. A missing title or document is an error that
// names the field, and unknown keys are ignored.
TEST(ScratchpadNoteInputReading, IdOptionalTitleAndDocumentRequired) {
  auto read = [](std::string_view text) {
    auto value = json::parse_strict(text);
    EXPECT_TRUE(value) << text;
    return read_note_input(*value);
  };
  auto without = read(R"({"title":"t","document":{"blocks":[]},"other":1})");
  ASSERT_TRUE(without) << without.error();
  EXPECT_FALSE(without->id);
  auto null_id = read(R"({"id":null,"title":"t","document":{"blocks":[]}})");
  ASSERT_TRUE(null_id) << null_id.error();
  EXPECT_FALSE(null_id->id);
  auto with = read(R"({"id":"abc","title":"t","document":{"blocks":[]}})");
  ASSERT_TRUE(with) << with.error();
  EXPECT_EQ(with->id, "abc");
  EXPECT_EQ(read(R"({"document":{"blocks":[]}})").error(), "missing field `title`");
  EXPECT_EQ(read(R"({"title":"t"})").error(), "missing field `document`");
  // An id of the wrong type must be an error. Reading it as absent would turn an edit into a
  // second note.
  EXPECT_FALSE(read(R"({"id":5,"title":"t","document":{"blocks":[]}})"));
  EXPECT_FALSE(read(R"({"title":"t","document":{"blocks":[{"kind":"x","spans":[]}]}})"));
}

// Runs the note functions directly on a test database, with a clock that the tests set.
class ScratchpadStore : public corvane::testing::AppDatabase {
 protected:
  // Saves as the scratchpad window, the one that is allowed to. Without an id it creates a note;
  // with one it replaces that row.
  expected<ScratchpadNote, ErrorCode> save(std::optional<std::string> id, std::string title,
                                           ScratchpadDocument doc) {
    return save_scratchpad_note("scratchpad", repo(), ScratchpadNoteInput{id, title, doc}, clock);
  }
  // Returns the ids in listing order. A failed listing is recorded and gives an empty vector.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    auto notes = list_scratchpad_notes("scratchpad", repo());
    EXPECT_TRUE(notes);
    if (notes) {
      for (const auto& n : *notes) ids.push_back(n.id);
    }
    return ids;
  }
  // Moves only when a test sets it, so saves made in a row share one millisecond and updated_at
  // can be compared exactly.
  ManualWallClock clock{1'700'000'000'123};
};

TEST_F(ScratchpadStore, SaveCreatesThenReplacesTheSameRow) {
  ScratchpadDocument doc{{block(K::numbered, {plain("buy milk")})}};
  auto first = save(std::nullopt, "", doc);
  ASSERT_TRUE(first);
  EXPECT_TRUE(uuid::is_uuid_text(first->id));
  // The derived title comes from the plain text, so it includes the list number.
  EXPECT_EQ(first->title, "1. buy milk");
  EXPECT_EQ(first->body, "1. buy milk");
  EXPECT_EQ(first->document, doc);
  EXPECT_EQ(first->updated_at, 1'700'000'000'123);
  EXPECT_EQ(text_of("SELECT rich_text FROM scratchpad_notes"), stored_rich_text(doc));

  clock.set(1'700'000'005'000);
  ScratchpadDocument changed{{block(K::paragraph, {ScratchpadSpan{"bread", false, false, true}})}};
  // The id returned by the first save leads back to the same row. The count of one shows that the
  // row was replaced, and the listing shows that what the save returned is what was stored.
  auto second = save(first->id, "Shopping", changed);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(int_of("SELECT count(*) FROM scratchpad_notes"), 1);
  auto listed = list_scratchpad_notes("scratchpad", repo());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), *second);
  EXPECT_EQ(second->title, "Shopping");
  EXPECT_EQ(second->updated_at, 1'700'000'005'000);
}

TEST_F(ScratchpadStore, RefusedSavesStoreNothing) {
  // Has spans but only blank text, so no title can be derived from it.
  ScratchpadDocument blank{{block(K::paragraph, {plain(""), plain(" ")}), block(K::paragraph, {})}};
  EXPECT_EQ(save(std::nullopt, "   ", blank).error(), ErrorCode::database_unavailable);
  // The title "T" would be enough here, as other tests save an empty document under a title. This
  // save is refused because no row has that id.
  EXPECT_EQ(save("0190a000-0000-7000-8000-000000000000", "T", blank).error(),
            ErrorCode::database_unavailable);
  EXPECT_EQ(int_of("SELECT count(*) FROM scratchpad_notes"), 0);
}

// The clock is set back before the third save, so "old" is inserted last and still listed last:
// time decides first. Between a and b the times are equal, and the later insertion comes first.
TEST_F(ScratchpadStore, ListsNewestFirstAndTheLaterInsertedFirstWithinOneMillisecond) {
  ScratchpadDocument doc{{block(K::paragraph, {plain("x")})}};
  auto a = save(std::nullopt, "a", doc);
  auto b = save(std::nullopt, "b", doc);
  clock.set(1);
  auto old = save(std::nullopt, "old", doc);
  ASSERT_TRUE(a && b && old);
  EXPECT_EQ(listed_ids(), std::vector<std::string>({b->id, a->id, old->id}));
}

TEST_F(ScratchpadStore, OneDamagedRowDoesNotHideTheOthers) {
  // Writes the rows past the save function, which would not store such rich text. Their times, 5
  // and 4, are far older than the clock's, so the good note is listed first and these follow at
  // positions 1 and 2.
  exec(
      "INSERT INTO scratchpad_notes VALUES ('bad', 'Bad', 'one\ntwo', 'scratchpad-json-v1:', 5);"
      "INSERT INTO scratchpad_notes VALUES ('old', 'Old', 'a', '!!not base64!!', 4);");
  auto good = save(std::nullopt, "Good", ScratchpadDocument{{block(K::paragraph, {plain("g")})}});
  ASSERT_TRUE(good);
  auto listed = list_scratchpad_notes("scratchpad", repo());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[1].document, document_from_body("one\ntwo"));
  EXPECT_EQ((*listed)[2].document, document_from_body("a"));
}

TEST_F(ScratchpadStore, DeleteAnswersNullWhetherOrNotTheRowExisted) {
  auto note = save(std::nullopt, "t", ScratchpadDocument{});
  ASSERT_TRUE(note);
  EXPECT_TRUE(delete_scratchpad_note("scratchpad", repo(), note->id));
  // The row is already gone, and the second call must succeed just like the first, so a repeated
  // delete is no error for the page.
  EXPECT_TRUE(delete_scratchpad_note("scratchpad", repo(), note->id));
  EXPECT_TRUE(listed_ids().empty());
}

// The name is matched exactly, so "Scratchpad" with a capital and the empty name are refused too.
TEST_F(ScratchpadStore, OtherWindowsAreBusyAndChangeNothing) {
  auto note = save(std::nullopt, "keep", ScratchpadDocument{});
  ASSERT_TRUE(note);
  for (const char* window : {"hub", "notetaker", "bar", "Scratchpad", ""}) {
    EXPECT_EQ(list_scratchpad_notes(window, repo()).error(), ErrorCode::busy) << window;
    // Names the existing row, so a save that got past the check would change the title to "x", and
    // the query after the loop would show it.
    EXPECT_EQ(
        save_scratchpad_note(window, repo(), ScratchpadNoteInput{note->id, "x", {}}, clock).error(),
        ErrorCode::busy);
    EXPECT_EQ(delete_scratchpad_note(window, repo(), note->id).error(), ErrorCode::busy);
  }
  EXPECT_EQ(text_of("SELECT title FROM scratchpad_notes"), "keep");
}

TEST_F(ScratchpadStore, StorageFailuresAreDatabaseUnavailable) {
  auto note = save(std::nullopt, "t", ScratchpadDocument{});
  ASSERT_TRUE(note);
  // Without the table the statements themselves fail. Listing, saving and deleting must all turn
  // that into the same error code.
  exec("DROP TABLE scratchpad_notes");
  EXPECT_EQ(list_scratchpad_notes("scratchpad", repo()).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(save(std::nullopt, "t", {}).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(delete_scratchpad_note("scratchpad", repo(), note->id).error(),
            ErrorCode::database_unavailable);
  // A poisoned repository must answer with that code as well and not let an exception out.
  repo().poison_for_test();
  EXPECT_EQ(list_scratchpad_notes("scratchpad", repo()).error(), ErrorCode::database_unavailable);
}

TEST(WallClockMillis, RoundsDownAndClampsBeforeTheEpoch) {
  using std::chrono::system_clock;
  // 1,999,999 ns is just under 2 ms and gives 1, so the rest is cut off and not rounded to the
  // nearest.
  EXPECT_EQ(unix_ms(system_clock::time_point(std::chrono::nanoseconds(1'999'999))), 1);
  EXPECT_EQ(unix_ms(system_clock::time_point(std::chrono::seconds(3))), 3000);
  // One nanosecond before the epoch would round down to -1; the clamp makes it 0, as it does for
  // -100 seconds.
  EXPECT_EQ(unix_ms(system_clock::time_point(std::chrono::nanoseconds(-1))), 0);
  EXPECT_EQ(unix_ms(system_clock::time_point(std::chrono::seconds(-100))), 0);
}

}  // namespace
}  // namespace corvane::scratchpad
