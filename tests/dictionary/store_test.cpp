// The dictionary store on a migrated database: save validation and checks, updates, paged
// search, deletion, storage failures, and the writes that learning uses.
#include "dictionary/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../support/app_database.hpp"
#include "base/uuid.hpp"
#include "dictionary/cursor.hpp"
#include "dictionary/phrase.hpp"

namespace corvane::dictionary {
namespace {

// Drives saving, searching, deleting and learning through the repository that the base fixture
// supplies, and uses raw SQL to plant rows or to read columns that the entries do not carry, such
// as locale. The vocabulary and replacement helpers return the save result untouched so that tests
// can inspect its error, while search unwraps the page and reports a failure itself. Planted rows
// hold markers such as 'T' or 'U' instead of real times, so a timestamp that was rewritten, or
// wrongly left alone, shows up in a plain comparison.
class DictionaryStore : public corvane::testing::AppDatabase {
 protected:
  // Without an id the save inserts a new row; with one it updates that row or fails with
  // not_found.
  DictionaryResult<DictionaryEntry> vocabulary(std::string text,
                                               std::optional<std::string> id = std::nullopt) {
    return save_dictionary_entry(repo(), VocabularyInput{std::move(id), std::move(text)});
  }
  // The recognized text comes first and the preferred text second; both are strings, so swapped
  // arguments would still compile.
  DictionaryResult<DictionaryEntry> replacement(std::string recognized, std::string preferred,
                                                std::optional<std::string> id = std::nullopt) {
    return save_dictionary_entry(
        repo(), ReplacementInput{std::move(id), std::move(recognized), std::move(preferred)});
  }
  std::int64_t rows() const { return int_of("SELECT COUNT(*) FROM dictionary_entries"); }
  DictionaryPage search(std::string_view query, std::uint32_t limit,
                        std::optional<std::string_view> cursor = std::nullopt) {
    auto page = search_entries(repo(), query, limit, cursor);
    // A failed search is recorded with its error name and becomes an empty page, so tests that
    // expect an error call search_entries directly.
    EXPECT_TRUE(page) << (page ? "" : error_code_name(page.error()));
    return page ? std::move(*page) : DictionaryPage{};
  }
};

TEST_F(DictionaryStore, SavesANewVocabularyEntry) {
  auto entry = vocabulary("  Hello  World ");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(uuid::is_uuid_text(entry->id));
  // In the 8-4-4-4-12 layout, index 14 is the version digit (8 + 1 + 4 + 1), so new ids are
  // version 7 UUIDs.
  EXPECT_EQ(entry->id[14], '7');
  EXPECT_EQ(entry->kind, DictionaryEntryKind::vocabulary);
  EXPECT_EQ(entry->preferred_text, "Hello  World");
  EXPECT_EQ(entry->normalized_preferred, "hello world");
  EXPECT_EQ(entry->recognized_text, std::nullopt);
  EXPECT_EQ(entry->source, DictionaryEntrySource::manual);
  EXPECT_TRUE(entry->enabled);
  EXPECT_EQ(entry->applied_count, 0u);
  EXPECT_EQ(entry->last_applied_at_utc, std::nullopt);
  // A new row gets the same time in both columns. The 24 characters below are the length of a form
  // such as 2026-01-02T03:04:05.006Z.
  EXPECT_EQ(entry->created_at_utc, entry->updated_at_utc);
  EXPECT_EQ(entry->created_at_utc.size(), 24u);
  EXPECT_EQ(text_of("SELECT locale FROM dictionary_entries"), "und");
}

TEST_F(DictionaryStore, SaveValidation) {
  const std::string sixty(60, 'p');
  const std::string sixty_one(61, 'p');
  struct Case {
    DictionaryEntryInput input;
    std::optional<DictionaryErrorCode> code;
  };
  // The cases share one database, so accepted rows stay for the later ones; each accepted phrase
  // must therefore be distinct within its kind.
  const Case cases[] = {
      {VocabularyInput{std::nullopt, "   "}, DictionaryErrorCode::invalid_phrase},
      {VocabularyInput{std::nullopt, "a\u0001b"}, DictionaryErrorCode::invalid_phrase},
      {VocabularyInput{std::nullopt, sixty_one}, DictionaryErrorCode::invalid_phrase},
      {VocabularyInput{std::nullopt, sixty}, std::nullopt},
      {ReplacementInput{std::nullopt, "teh", sixty_one}, DictionaryErrorCode::invalid_phrase},
      // The preferred text is checked before the recognized one.
      {ReplacementInput{std::nullopt, "", ""}, DictionaryErrorCode::invalid_phrase},
      {ReplacementInput{std::nullopt, "   ", "the"}, DictionaryErrorCode::missing_recognized_text},
      {ReplacementInput{std::nullopt, "te\nh", "the"},
       DictionaryErrorCode::missing_recognized_text},
      {ReplacementInput{std::nullopt, sixty_one, "the"},
       DictionaryErrorCode::missing_recognized_text},
      {ReplacementInput{std::nullopt, " Teh ", " the "}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Counting before each save shows that a refusal leaves no row behind and that a success adds
    // exactly one.
    const auto before = rows();
    auto saved = save_dictionary_entry(repo(), c.input);
    if (c.code) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), *c.code);
      EXPECT_EQ(rows(), before);
    } else {
      ASSERT_TRUE(saved) << error_code_name(saved.error());
      EXPECT_EQ(rows(), before + 1);
    }
  }
  // The display text keeps its case after trimming, while the normalized column holds the
  // lowercase form that the search compares.
  auto stored = search("teh", 10);
  ASSERT_EQ(stored.items.size(), 1u);
  EXPECT_EQ(stored.items[0].recognized_text, "Teh");
  EXPECT_EQ(stored.items[0].normalized_recognized, "teh");
  EXPECT_EQ(stored.items[0].preferred_text, "the");
}

TEST_F(DictionaryStore, DuplicatesIgnoreLocaleAndSourceButNotTheId) {
  exec(
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, locale, "
      "source, created_at_utc, updated_at_utc) VALUES ('learned-1', 'vocabulary', 'ACME', 'acme', "
      "'de', 'learned', 'T', 'T')");
  // "Acme" normalizes to "acme", which the planted row already holds. Its locale and source differ
  // from those of a manual save, so neither may take part in the check.
  auto duplicate = vocabulary("Acme");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), DictionaryErrorCode::duplicate_vocabulary);

  // Saved again under its own id, the entry is updated, keeps its source and gets locale und.
  auto own = vocabulary("Acme", "learned-1");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->preferred_text, "Acme");
  EXPECT_EQ(own->source, DictionaryEntrySource::learned);
  EXPECT_EQ(own->created_at_utc, "T");
  EXPECT_NE(own->updated_at_utc, "T");
  EXPECT_EQ(text_of("SELECT locale FROM dictionary_entries WHERE id = 'learned-1'"), "und");

  // The same phrase as a replacement is another kind: no duplicate.
  ASSERT_TRUE(replacement("acme", "ACME Corp"));
  // Replacements are compared by recognized text: "ACME" and "acme" collide even though the
  // preferred texts differ.
  auto second = replacement("ACME", "Acme Inc");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), DictionaryErrorCode::duplicate_replacement);
  EXPECT_EQ(rows(), 2);
}

TEST_F(DictionaryStore, AReplacementMayNotListenForASnippetTrigger) {
  exec(
      "INSERT INTO snippets (id, trigger_text, normalized_trigger, expansion_text, locale, "
      "created_at_utc, updated_at_utc) VALUES ('s', 'My Sig', 'my sig', 'Best', 'und', 'T', 'T')");
  // The recognized text normalizes to "my sig", the stored trigger. The vocabulary save below uses
  // the same phrase and passes, so the trigger check concerns replacements only.
  auto conflict = replacement("MY   sig", "signature");
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error(), DictionaryErrorCode::conflict);
  EXPECT_TRUE(vocabulary("my sig"));
}

TEST_F(DictionaryStore, UpdatesByIdAndRefusesUnknownIds) {
  // An unknown id is an error and never falls back to an insert, which the row count confirms.
  auto missing = vocabulary("word", "no-such-id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), DictionaryErrorCode::not_found);
  EXPECT_EQ(rows(), 0);

  auto entry = vocabulary("colour");
  ASSERT_TRUE(entry);
  exec(
      "UPDATE dictionary_entries SET enabled = 0, applied_count = 4, "
      "last_applied_at_utc = 'L', created_at_utc = 'C', updated_at_utc = 'U'");
  // Saving under an existing id may change the kind. The enabled flag, the use count, the last use
  // and the creation time survive; only the texts, the kind and the update time move.
  auto changed = replacement("color", "colour", entry->id);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->id, entry->id);
  EXPECT_EQ(changed->kind, DictionaryEntryKind::replacement);
  EXPECT_EQ(changed->recognized_text, "color");
  EXPECT_FALSE(changed->enabled);
  EXPECT_EQ(changed->applied_count, 4u);
  EXPECT_EQ(changed->last_applied_at_utc, "L");
  EXPECT_EQ(changed->created_at_utc, "C");
  EXPECT_NE(changed->updated_at_utc, "U");

  // Turning the entry back into vocabulary must clear both recognized columns, or the old "color"
  // would linger in the row.
  auto back = vocabulary("Colour", entry->id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, DictionaryEntryKind::vocabulary);
  EXPECT_EQ(back->recognized_text, std::nullopt);
  EXPECT_EQ(back->normalized_recognized, std::nullopt);
  EXPECT_EQ(rows(), 1);
}

TEST_F(DictionaryStore, DeleteIgnoresUnknownIds) {
  auto entry = vocabulary("gone");
  ASSERT_TRUE(entry);
  // Deleting an id that matches nothing succeeds and removes nothing, so repeating a delete, as at
  // the end of this test, is harmless.
  EXPECT_TRUE(delete_dictionary_entry(repo(), "unknown"));
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(delete_dictionary_entry(repo(), entry->id));
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(delete_dictionary_entry(repo(), entry->id));
}

TEST_F(DictionaryStore, StorageFailuresMapToTheirCodes) {
  // A write the database refuses for a constraint is a conflict.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON dictionary_entries "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The table is empty, so no duplicate check can apply; the error comes from the trigger aborting
  // the insert.
  auto refused = vocabulary("word");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), DictionaryErrorCode::conflict);
  exec("DROP TRIGGER refuse");

  // A row that does not convert fails the whole search.
  ASSERT_TRUE(vocabulary("fine"));
  // SQLite stores text that is not a number even in an integer column, so the insert succeeds and
  // the row fails only when applied_count is read.
  exec(
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, locale, "
      "source, applied_count, created_at_utc, updated_at_utc) VALUES ('bad', 'vocabulary', 'x', "
      "'x', 'und', 'manual', 'many', 'T', 'T')");
  // The empty query matches both rows, so the good one cannot be returned alone. The search for
  // "fine" below never reads the bad row and still works.
  auto broken = search_entries(repo(), "", 10, std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), DictionaryErrorCode::database_unavailable);
  ASSERT_EQ(search("fine", 10).items.size(), 1u);

  // This comes last because every later call on the repository is expected to fail. Saving,
  // searching and deleting must all report the same code.
  repo().poison_for_test();
  EXPECT_EQ(vocabulary("other").error(), DictionaryErrorCode::database_unavailable);
  EXPECT_EQ(search_entries(repo(), "", 10, std::nullopt).error(),
            DictionaryErrorCode::database_unavailable);
  EXPECT_EQ(delete_dictionary_entry(repo(), "bad").error(),
            DictionaryErrorCode::database_unavailable);
}

TEST_F(DictionaryStore, SearchMatchesNormalizedSubstringsOfBothTexts) {
  ASSERT_TRUE(vocabulary("New York"));
  ASSERT_TRUE(replacement("in new york city", "in NYC"));
  ASSERT_TRUE(vocabulary("Boston"));
  ASSERT_TRUE(vocabulary("50% off"));
  ASSERT_TRUE(vocabulary("50 off"));
  ASSERT_TRUE(vocabulary("snake_case"));
  ASSERT_TRUE(vocabulary("snakeXcase"));

  // The query is normalized to "new york" before matching. One entry matches by its preferred text
  // and the other by its recognized text, yet both are ordered by normalized_preferred.
  auto york = search("NEW  york", 10);
  ASSERT_EQ(york.items.size(), 2u);
  EXPECT_EQ(york.items[0].preferred_text, "in NYC");  // "in nyc" < "new york"
  EXPECT_EQ(york.items[1].preferred_text, "New York");
  EXPECT_EQ(york.next_cursor, std::nullopt);

  // Characters that pattern syntaxes read specially match only themselves.
  auto percent = search("50%", 10);
  // In an SQL LIKE pattern the percent sign would match any run of characters and also find "50
  // off"; a single hit shows that it is taken literally.
  ASSERT_EQ(percent.items.size(), 1u);
  EXPECT_EQ(percent.items[0].preferred_text, "50% off");
  auto underscore = search("e_c", 10);
  // As a LIKE wildcard the underscore would also match the x of "snakexcase".
  ASSERT_EQ(underscore.items.size(), 1u);
  EXPECT_EQ(underscore.items[0].preferred_text, "snake_case");

  // A query of blanks normalizes to an empty text, which matches every entry.
  auto all = search("   ", 100);
  std::vector<std::string> order;
  for (const auto& e : all.items) order.push_back(e.normalized_preferred);
  // The order follows the byte values: a space (0x20) sorts before % (0x25), and an underscore
  // (0x5F) before x (0x78).
  EXPECT_EQ(order, (std::vector<std::string>{"50 off", "50% off", "boston", "in nyc", "new york",
                                             "snake_case", "snakexcase"}));
}

TEST_F(DictionaryStore, PageSizeLimits) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) "
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, locale, "
      "source, created_at_utc, updated_at_utc) "
      "SELECT printf('id-%03d', i), 'vocabulary', printf('w%03d', i), printf('w%03d', i), 'und', "
      "'manual', 'T', 'T' FROM n");
  // A limit of 0 is raised to 1, and a limit above 100 is cut to 100, as the 500 below shows.
  // Neither is an error.
  EXPECT_EQ(search("", 0).items.size(), 1u);
  EXPECT_TRUE(search("", 0).next_cursor);
  EXPECT_EQ(search("", 500).items.size(), 100u);
  EXPECT_EQ(search("", 100).items.size(), 100u);
  auto exact = search("w11", 11);  // w110 to w119
  EXPECT_EQ(exact.items.size(), 10u);
  EXPECT_EQ(exact.next_cursor, std::nullopt);
  // Ten rows match and ten are asked for. A full page is not proof that more rows follow, so the
  // cursor must stay empty.
  auto exactly_full = search("w11", 10);
  EXPECT_EQ(exactly_full.items.size(), 10u);
  EXPECT_EQ(exactly_full.next_cursor, std::nullopt);
}

TEST_F(DictionaryStore, CursorPagingThroughChangingRows) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, locale, "
      "source, created_at_utc, updated_at_utc) "
      "SELECT printf('id-%03d', i), 'vocabulary', printf('Term %03d', i), printf('term %03d', i), "
      "'und', 'manual', 'T', 'T' FROM n");
  // Two rows share a normalized text (different locales), so the id breaks the tie.
  exec(
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, locale, "
      "source, created_at_utc, updated_at_utc) VALUES ('id-100b', 'vocabulary', 'TERM 100', "
      "'term 100', 'de', 'learned', 'T', 'T')");

  // Collects ids in the order they are served, across all pages, so the checks at the end can find
  // gaps and repeats.
  std::vector<std::string> seen;
  auto first = search("term", 100);
  ASSERT_EQ(first.items.size(), 100u);
  ASSERT_TRUE(first.next_cursor);
  // The page ends between the two rows that share "term 100". A cursor holding only the text would
  // skip id-100b or serve id-100 again.
  EXPECT_EQ(first.items.back().id, "id-100");
  for (const auto& e : first.items) seen.push_back(e.id);

  // Between the pages: one seen row and one not yet seen go, a row before the cursor and one
  // after it arrive.
  ASSERT_TRUE(delete_dictionary_entry(repo(), "id-050"));
  ASSERT_TRUE(delete_dictionary_entry(repo(), "id-150"));
  // "term 000" sorts before the cursor, so the remaining pages must not show it; "term 999" sorts
  // after it and must appear.
  ASSERT_TRUE(vocabulary("term 000"));
  ASSERT_TRUE(vocabulary("term 999"));

  std::optional<std::string> cursor = first.next_cursor;
  int pages = 1;
  // The search helper returns a page without a cursor on failure, so the loop ends even then.
  while (cursor) {
    auto page = search("term", 100, *cursor);
    for (const auto& e : page.items) seen.push_back(e.id);
    cursor = page.next_cursor;
    ++pages;
  }
  // After the first page 151 rows remain: id-100b, 149 of the numbered rows and "term 999". They
  // fill one page of 100 and one of 51.
  EXPECT_EQ(pages, 3);
  ASSERT_EQ(seen.size(), 251u);  // 100 + (150 - 1 deleted + 1 new after the cursor)
  EXPECT_EQ(seen[100], "id-100b");
  // A set drops repeats, so equal sizes mean that no id was served twice.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "id-150"), seen.end());
  // The id of "term 999" was generated on saving, so it is looked up to confirm that this row came
  // last.
  EXPECT_EQ(search("term 999", 1).items[0].id, seen.back());
}

TEST_F(DictionaryStore, RejectedCursorsAnswerInvalidCursor) {
  ASSERT_TRUE(vocabulary("a"));
  const std::string good = encode_cursor(DictionaryCursor{"a", "x"});
  // The list covers text outside the alphabet, padding, members of the wrong type, missing members
  // and an empty text. An empty cursor is refused, unlike an absent one, which starts at the first
  // page.
  for (const std::string& cursor : {std::string("%%%"), good + "=", base64url_encode("[1,2]"),
                                    base64url_encode("{}"), std::string("")}) {
    auto page = search_entries(repo(), "", 10, cursor);
    ASSERT_FALSE(page) << cursor;
    EXPECT_EQ(page.error(), DictionaryErrorCode::invalid_cursor);
  }
  // No row has the id "x". A cursor marks a position in the order, so it stays valid when its row
  // does not exist.
  EXPECT_TRUE(search_entries(repo(), "", 10, good));
}

TEST_F(DictionaryStore, LearnedVocabulary) {
  // Each call offers a fresh id and the fixed time "NOW", so a result with another id or time must
  // come from a row that already existed.
  auto learn = [&](std::string term, std::string locale) {
    LearnedVocabulary learned{uuid::new_v7(), term, normalize_phrase(term), locale, "NOW"};
    return repo().with_connection(
        [&](store::Connection& c) { return store_learned_vocabulary(c, learned); });
  };
  auto inserted = learn("ACME", "en-US");
  ASSERT_TRUE(inserted);
  EXPECT_EQ(inserted->source, DictionaryEntrySource::learned);
  EXPECT_EQ(inserted->normalized_preferred, "acme");
  EXPECT_EQ(inserted->created_at_utc, "NOW");
  EXPECT_EQ(text_of("SELECT locale FROM dictionary_entries"), "en-US");

  // The same term again, from a dictation in another language: only the time moves.
  exec("UPDATE dictionary_entries SET updated_at_utc = 'OLD'");
  // The match ignores the locale: "de" finds the row learned as "en-US". That row keeps its id and
  // first spelling, and the newly offered id is not used.
  auto again = learn("Acme", "de");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, inserted->id);
  EXPECT_EQ(again->preferred_text, "ACME");
  EXPECT_EQ(again->updated_at_utc, "NOW");
  EXPECT_EQ(rows(), 1);

  // A manual entry wins over learned ones and is never touched.
  exec(
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, locale, "
      "source, created_at_utc, updated_at_utc) VALUES ('zzz-manual', 'vocabulary', 'Acme', "
      "'acme', 'und', 'manual', 'M', 'M')");
  // Two rows now hold "acme". The id "zzz-manual" sorts after any UUID text, so choosing the
  // lowest id would return the learned row; the source has to decide.
  auto manual = learn("acme", "fr");
  ASSERT_TRUE(manual);
  EXPECT_EQ(manual->id, "zzz-manual");
  EXPECT_EQ(manual->updated_at_utc, "M");
  EXPECT_EQ(rows(), 2);

  // Finding nothing is a successful result that holds no entry, which is why the outer and inner
  // values are checked separately.
  auto none = repo().with_connection(
      [](store::Connection& c) { return find_vocabulary_entry(c, "unknown"); });
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace corvane::dictionary
