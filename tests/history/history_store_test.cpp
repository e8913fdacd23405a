/*
 * Checks the history store against a real migrated SQLite database: saving, searching, pruning,
 * statistics and deletion. Tests save through persist_dictation and then look from two sides,
 * through the store's own reads and through direct SQL, so that the row, its full-text entry, the
 * running totals, the activity days and the recording file can be compared. Failure tests first
 * damage a row, poison the lock or cap the database size, then check the error and what is left
 * behind. Ids and times are built from small numbers, so an expected order can be read off them.
 */
#include "history/store.hpp"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

#include "../support/scoped_time_zone.hpp"
#include "base/json_writer.hpp"
#include "history/retained_audio.hpp"
#include "history/sql_texts.hpp"
#include "history_fixture.hpp"

namespace corvane::history {
namespace {

using namespace std::string_literals;
using testing::HistoryFixture;
namespace fs = std::filesystem;

using corvane::testing::ScopedTimeZone;

// Ids that sort like their numbers, in the hyphenated form of the pipeline's ids.
std::string id_of(int n) {
  // The zero padding to 12 digits is what makes text order equal number order: without it 10 would
  // sort before 9. The result is 36 characters and a terminator, so it fits the buffer.
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190a000-0000-7000-8000-%012d", n);
  return buf;
}

// A UTC time n seconds after a fixed start, in the stored form.
std::string time_of(int n) {
  char buf[40];
  // For example, n = 1001 gives 00:16:41. The date never advances, so n must stay below 86400 to
  // give a valid time.
  std::snprintf(buf, sizeof buf, "2026-01-01T%02d:%02d:%02d.000Z", n / 3600, n / 60 % 60, n % 60);
  return buf;
}

// Keeps the order of the records, so comparing with a list of ids checks the sorting as well as
// the matches.
std::vector<std::string> ids(const std::vector<DictationRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

class HistoryStoreTest : public HistoryFixture {
 protected:
  // The assertion leaves only this helper; the calling test goes on with the failure recorded.
  void save(const NewDictation& d) {
    auto saved = persist_dictation(repo(), d);
    ASSERT_TRUE(saved.has_value()) << d.id;
  }

  // A failed search answers an empty list but also records a failure, so a test that expects no
  // matches cannot pass because of an error.
  std::vector<std::string> search(const std::string& query, std::uint32_t limit = 100,
                                  std::uint32_t offset = 0) {
    auto found = search_history(repo(), query, limit, offset);
    EXPECT_TRUE(found.has_value()) << query;
    return found ? ids(*found) : std::vector<std::string>{};
  }

  // An FTS5 command written as an insert. The nonzero rank makes FTS5 also compare the index with
  // its external content table, not just check the index's own structure; a mismatch fails the
  // statement and so the assertion in exec.
  void expect_index_intact() {
    exec("INSERT INTO dictations_fts(dictations_fts, rank) VALUES('integrity-check', 1)");
  }

  // Retains a small recording for the dictation and answers its relative path.
  std::string retained_recording(const std::string& id) {
    // The recording has to be retained before the dictation is saved, because the path answered
    // here goes into the record's audio_relative_path.
    fs::create_directories(dir() / "temporary-audio");
    fs::path temp = dir() / "temporary-audio" / (id + ".wav");
    write_file(temp, "RIFF-recording-" + id);
    auto relative = retain_dictation_audio(repo(), id, temp);
    EXPECT_TRUE(relative.has_value()) << id;
    return relative ? *relative : std::string();
  }
};

TEST_F(HistoryStoreTest, SavesTheRowItsIndexEntryTotalsAndActivityDay) {
  // The em space (U+2003) separates words as the plain spaces do, which gives the 4 words expected
  // below; splitting on ASCII spaces alone would give 3. The transcript itself must come back with
  // its spacing untouched.
  NewDictation d =
      dictation(id_of(1), "2026-03-04T10:00:00.000Z", "  hello  brave\u2003new world ");
  d.detected_language = "en";
  d.duration_ms = 2500;
  d.source_app = editor_insertion::SourceApplication{"Editor", std::nullopt};
  d.insertion_status = editor_insertion::InsertionStatus::copied;
  d.words_corrected = 2;
  d.dictionary_fixes = 1;
  save(d);

  // Two layers: the outer result says whether the read worked, the inner optional whether the row
  // exists. An unknown id is therefore a success with an empty optional, as checked at the end.
  auto got = get_dictation(repo(), id_of(1));
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value());
  DictationRecord expected_record{id_of(1),     "2026-03-04T10:00:00.000Z",
                                  d.transcript, "en",
                                  2500,         "Editor",
                                  std::nullopt, d.model_id,
                                  "rev-1",      "copied",
                                  std::nullopt};
  EXPECT_EQ(**got, expected_record);
  EXPECT_EQ(search("brave"), std::vector<std::string>{id_of(1)});
  expect_index_intact();
  EXPECT_EQ(scalar("SELECT total_dictations FROM dictation_stats"), 1);
  EXPECT_EQ(scalar("SELECT total_words FROM dictation_stats"), 4);
  EXPECT_EQ(scalar("SELECT total_duration_ms FROM dictation_stats"), 2500);
  EXPECT_EQ(scalar("SELECT words_corrected FROM dictation_stats"), 2);
  EXPECT_EQ(scalar("SELECT dictionary_fixes FROM dictation_stats"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM dictation_activity_days"), 1);

  auto none = get_dictation(repo(), "no-such-id");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST_F(HistoryStoreTest, SavingThe1001stPrunesTheOldestWithItsIndexEntryAndRecording) {
  // The two oldest share their time: the smaller id is the older one.
  std::string oldest_audio;
  for (int n = 1; n <= 1000; ++n) {
    // Only the first entry carries the word zebracorn, so one search later tells whether its index
    // entry went away with the row.
    NewDictation d = dictation(id_of(n), time_of(n <= 2 ? 0 : n),
                               "entry number" + std::to_string(n) + (n == 1 ? " zebracorn" : ""));
    if (n == 1) {
      oldest_audio = retained_recording(d.id);
      d.audio_relative_path = oldest_audio;
    }
    save(d);
  }
  ASSERT_TRUE(fs::exists(dir() / oldest_audio));
  EXPECT_EQ(search("zebracorn"), std::vector<std::string>{id_of(1)});

  save(dictation(id_of(1001), time_of(1001), "the newest one"));

  // Pruning drops the count of rows back to 1000, while the running total below still counts every
  // save and stands at 1001.
  EXPECT_EQ(scalar("SELECT count(*) FROM dictations"), 1000);
  EXPECT_EQ(scalar("SELECT count(*) FROM dictations WHERE id = '" + id_of(1) + "'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM dictations WHERE id = '" + id_of(2) + "'"), 1);
  EXPECT_EQ(scalar("SELECT total_dictations FROM dictation_stats"), 1001);
  EXPECT_TRUE(search("zebracorn").empty());
  EXPECT_FALSE(fs::exists(dir() / oldest_audio));
  expect_index_intact();
  // Listing order is newest first, ties broken by id descending.
  auto last_page = search("", 2, 998);
  // After the pruning ids 2 to 1001 remain, newest first, so offset k holds id 1001 - k: offsets
  // 998 and 999 are ids 3 and 2.
  EXPECT_EQ(last_page, (std::vector<std::string>{id_of(3), id_of(2)}));
}

// Each query is user text: quotes, punctuation and words such as OR, NOT and NEAR are searched for
// or dropped, not obeyed as FTS5 syntax. All the words must match, in any order, each as a prefix
// and without regard to case or accents.
TEST_F(HistoryStoreTest, QueriesMatchWordPrefixesAndNeverActAsOperators) {
  struct Row {
    int n;
    const char* transcript;
  } rows[] = {
      {1, "Meeting with café owners tomorrow"}, {2, "cafe au lait please"},
      {3, "the OR gate sits NEAR the field"},   {4, "she said \"hello\" twice"},
      {5, "C++ is -fun* (really): yes"},        {6, "private \xEE\x80\x80mark here"},
  };
  // The times rise with n, so the expected lists run from the highest number to the lowest.
  for (const auto& r : rows) save(dictation(id_of(r.n), time_of(r.n), r.transcript));
  using V = std::vector<std::string>;
  // A query that is empty or only white space lists everything, but one with other characters and
  // no searchable word, such as "--", finds nothing. "NOT caf" and "caf OR zzz" find nothing
  // because no transcript holds all of their words. The query is a std::string and the NUL cases
  // use the s suffix, since a plain C string would end at the NUL; there the NUL parts two words,
  // so "caf" and "au" both have to match.
  struct Case {
    std::string query;
    V found;
  } cases[] = {
      {"", V{id_of(6), id_of(5), id_of(4), id_of(3), id_of(2), id_of(1)}},
      {"  \t ", V{id_of(6), id_of(5), id_of(4), id_of(3), id_of(2), id_of(1)}},
      {"caf", V{id_of(2), id_of(1)}},
      {"CAFÉ", V{id_of(2), id_of(1)}},
      {"café au", V{id_of(2)}},
      {"OR", V{id_of(3)}},
      {"near gate", V{id_of(3)}},
      {"NOT caf", V{}},
      {"caf OR zzz", V{}},
      {"\"hello\"", V{id_of(4)}},
      {"hel\"", V{id_of(4)}},
      {"-fun*", V{id_of(5)}},
      {"(really):", V{id_of(5)}},
      {"tomorrow^", V{id_of(1)}},
      {"owners:", V{id_of(1)}},
      {"\xEE\x80\x80", V{id_of(6)}},
      {"--", V{}},
      {"caf -- !!", V{id_of(2), id_of(1)}},
      {"caf\0au"s, V{id_of(2)}},
      {"\0"s, V{}},
      {"\xF0\x9F\x8E\x89", V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.found) << c.query;
}

TEST_F(HistoryStoreTest, SearchPagesAreCappedAndOffset) {
  // With 120 rows, a limit of 500 is cut to 100. Offset 118 leaves only ids 2 and 1, fewer than
  // the limit of 3. The offset of 4000000000 is above the signed 32-bit maximum, so it must not
  // wrap to a negative number, which SQLite would treat as no offset.
  for (int n = 1; n <= 120; ++n) save(dictation(id_of(n), time_of(n), "page word"));
  EXPECT_EQ(search("", 500).size(), 100u);
  EXPECT_EQ(search("page", 500).size(), 100u);
  EXPECT_TRUE(search("", 0).empty());
  EXPECT_EQ(search("word", 3, 118), (std::vector<std::string>{id_of(2), id_of(1)}));
  EXPECT_TRUE(search("", 10, 4000000000u).empty());
}

// The newest-first listing and the pruning walk the index in order: with a sort of the whole
// table instead, every page of a large imported history would read all of it.
TEST_F(HistoryStoreTest, NewestFirstReadsWalkTheIndexWithoutSorting) {
  struct Case {
    std::string_view sql;
    std::vector<store::SqlValue> params;
  };
  // The parameters stand in the order of each statement's placeholders; the second query gets the
  // same limit of 1000 rows that the pruning test relies on.
  const Case cases[] = {{sql::kSelectNewest, {store::sql_int(24), store::sql_int(0)}},
                        {sql::kSelectRowsBeyondLimit, {store::sql_int(1000)}}};
  for (const Case& query : cases) {
    std::string plan;
    auto r = repo().with_connection([&](store::Connection& c) {
      // Explains the store's own SQL texts rather than copies, so a change to a query is tested
      // here too. Column 3 of the answer is the readable detail of each plan step.
      return c.query_each("EXPLAIN QUERY PLAN " + std::string(query.sql), query.params,
                          [&](store::Statement& s) -> store::StoreResult<void> {
                            plan += s.column_text(3).value_or("") + "\n";
                            return {};
                          });
    });
    ASSERT_TRUE(r) << r.error().debug();
    // The plan has to name the index, and must not hold the temporary B-tree that SQLite reports
    // when it sorts rows itself.
    EXPECT_NE(plan.find("dictations_newest"), std::string::npos) << query.sql << "\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << query.sql << "\n" << plan;
  }
}

TEST_F(HistoryStoreTest, ARowThatCannotBeReadFailsTheWholeSearch) {
  save(dictation(id_of(1), time_of(1), "fine row"));
  save(dictation(id_of(2), time_of(2), "bad row"));
  // SQLite does not turn a blob into text for a text column, so the value stays a blob and reading
  // it as text fails. Row 2 is still readable, yet it must not come back alone as if the result
  // were complete.
  exec("UPDATE dictations SET model_id = x'41' WHERE id = '" + id_of(1) + "'");
  auto found = search_dictations(repo(), "row", 10, 0);
  ASSERT_FALSE(found.has_value());
  // search_dictations gives the detailed store error, while search_history, used next with an
  // empty query, covers the listing without a search word.
  EXPECT_EQ(found.error().kind(), LocalStoreError::Kind::Sql);
  EXPECT_FALSE(search_history(repo(), "", 10, 0).has_value());
  // A negative duration can only come from outside the schema's checks.
  exec("PRAGMA ignore_check_constraints = ON");
  // Sets model_id back to text, so that the negative duration is the only thing left that can make
  // the read fail.
  exec("UPDATE dictations SET model_id = 'm', duration_ms = -1 WHERE id = '" + id_of(1) + "'");
  EXPECT_FALSE(get_dictation(repo(), id_of(1)).has_value());
}

TEST_F(HistoryStoreTest, AFailedSaveChangesNothingAndDeletesItsRecording) {
  // The recording is already kept when the save is refused for its blank transcript. With no row
  // to point to it, the file would stay behind, so the failed save has to delete it.
  std::string audio = retained_recording(id_of(1));
  NewDictation blank = dictation(id_of(1), time_of(1), "   ");
  blank.audio_relative_path = audio;
  auto saved = persist_dictation(repo(), blank);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), ErrorCode::database_unavailable);
  EXPECT_FALSE(fs::exists(dir() / audio));
  EXPECT_EQ(scalar("SELECT count(*) FROM dictations"), 0);
  EXPECT_EQ(scalar("SELECT total_dictations FROM dictation_stats"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM dictation_activity_days"), 0);

  // A second save of an existing id fails on the primary key and rolls back the whole save.
  save(dictation(id_of(2), time_of(2), "first"));
  EXPECT_FALSE(persist_dictation(repo(), dictation(id_of(2), time_of(3), "again")).has_value());
  // Still 1: neither the blank save nor the repeated id was counted.
  EXPECT_EQ(scalar("SELECT total_dictations FROM dictation_stats"), 1);
  expect_index_intact();
}

TEST_F(HistoryStoreTest, AKeptRecordingStaysAfterASuccessfulSave) {
  std::string audio = retained_recording(id_of(1));
  NewDictation d = dictation(id_of(1), time_of(1), "with audio");
  d.audio_relative_path = audio;
  save(d);
  EXPECT_TRUE(fs::exists(dir() / audio));
  // Nothing may be left in the container behind this lock once the row that owns the recording is
  // saved.
  auto pending = repo().audio_files().lock();
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE((*pending)->empty());
}

TEST_F(HistoryStoreTest, APoisonedLockAnswersDatabaseUnavailable) {
  save(dictation(id_of(1), time_of(1), "hello"));
  // The row is saved first, because from here on every call that needs the lock has to fail. The
  // change callback must stay silent too, since no deletion took place.
  repo().poison_for_test();
  EXPECT_EQ(search_history(repo(), "", 10, 0).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(get_dictation_command(repo(), id_of(1)).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(get_history_stats(repo()).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(persist_dictation(repo(), dictation(id_of(2), time_of(2), "x")).error(),
            ErrorCode::database_unavailable);
  int events = 0;
  auto count = [&] { ++events; };
  EXPECT_EQ(delete_dictation(repo(), id_of(1), count).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(delete_all_dictations(repo(), count).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(events, 0);
}

// A disk that fills up is said as such, so that the user knows what to free; nothing is saved.
TEST_F(HistoryStoreTest, AFullDiskAnswersDiskFull) {
  save(dictation(id_of(1), time_of(1), "hello"));
  // The database may not grow by one page: what SQLite meets on a full disk.
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const std::int64_t pages = scalar("PRAGMA page_count");
  ASSERT_EQ(scalar("PRAGMA max_page_count = " + std::to_string(pages)), pages);
  // 20000 different words, about 189 kB of text, so that the save cannot fit into free space
  // within the existing pages.
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "word" + std::to_string(i) + " ";
  EXPECT_EQ(persist_dictation(repo(), dictation(id_of(2), time_of(2), words)).error(),
            ErrorCode::disk_full);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dictations"), 1);
}

// The rate is words * 60000 / duration_ms. One word in 120000 ms is exactly 0.5 and rounds up to
// 1; one millisecond more falls just below and gives 0. A zero duration gives 0 instead of
// dividing. With both inputs at UINT64_MAX the product does not fit 64 bits, yet the answer must
// be 60000, and a rate above the 32-bit range stops at 4294967295.
TEST(AverageWordsPerMinute, RoundsHalfUpAndSaturates) {
  struct Case {
    std::uint64_t words, duration_ms;
    std::uint32_t wpm;
  } cases[] = {
      {150, 60000, 150},
      {1, 120001, 0},
      {1, 120000, 1},
      {0, 0, 0},
      {5, 0, 0},
      {UINT64_MAX, UINT64_MAX, 60000},
      {5000000000ull, 1, 4294967295u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(average_words_per_minute(c.words, c.duration_ms), c.wpm)
        << c.words << "/" << c.duration_ms;
  }
}

TEST_F(HistoryStoreTest, StatisticsReadTotalsWordsPerMinuteAndTheStreak) {
  ScopedTimeZone tz("America/New_York");
  NewDictation d = dictation(id_of(1), "2026-01-01T10:00:00.000Z", "one two three");
  d.duration_ms = 1000;
  d.words_corrected = 4;
  d.dictionary_fixes = 5;
  save(d);
  auto stats = get_history_stats(repo());
  ASSERT_TRUE(stats.has_value());
  // Three words in 1000 ms make 180 a minute. The streak is 0 because the only activity day,
  // 2026-01-01, is neither today nor yesterday.
  EXPECT_EQ(*stats, (HistoryStats{3, 180, 0, 4, 5}));
  EXPECT_EQ(json::to_text(*stats),
            "{\"total_words\":3,\"average_wpm\":180,\"current_streak_days\":0,"
            "\"words_corrected\":4,\"dictionary_fixes\":5}");

  // A streak may end today or yesterday, so {1, 2} counts 2 but {2} counts 0. It stops at the
  // first gap: {0, 1, 3, 4} gives 2.
  struct Case {
    std::vector<int> days_ago;
    std::uint32_t streak;
  } cases[] = {
      {{0, 1, 2}, 3}, {{1, 2}, 2}, {{2}, 0}, {{0, 1, 3, 4}, 2}, {{0}, 1}, {{}, 0},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM dictation_activity_days");
    for (int ago : c.days_ago) {
      // The days are counted back from the local date, so they follow the time zone set at the top
      // of the test.
      exec("INSERT INTO dictation_activity_days VALUES (date('now', 'localtime', '-" +
           std::to_string(ago) + " day'))");
    }
    auto s = get_history_stats(repo());
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->current_streak_days, c.streak) << ::testing::PrintToString(c.days_ago);
  }
  // Without its totals row the store must answer an error, not statistics full of zeros.
  exec("DELETE FROM dictation_stats");
  EXPECT_EQ(get_history_stats(repo()).error(), ErrorCode::database_unavailable);
}

TEST_F(HistoryStoreTest, ActivityIsRecordedOnTheLocalDay) {
  ScopedTimeZone tz("America/New_York");
  // 23:30 on 1 March in New York is 04:30 on 2 March in UTC.
  save(dictation(id_of(1), "2026-03-02T04:30:00.000Z", "late evening"));
  // Two saves on one local day give one activity day.
  save(dictation(id_of(2), "2026-03-01T15:00:00.000Z", "afternoon"));
  // group_concat would show a second date after a comma, so this one comparison checks both the
  // date and that there is a single day.
  EXPECT_EQ(text("SELECT group_concat(activity_date) FROM dictation_activity_days"), "2026-03-01");
  {
    ScopedTimeZone utc("UTC");
    // The same instant as the first save, now with UTC in force, falls on 2 March and adds a
    // second day. The zone at the time of the call decides the date, not the stored text alone.
    auto r = repo().with_connection(
        [](store::Connection& c) { return record_activity_day(c, "2026-03-02T04:30:00.000Z"); });
    ASSERT_TRUE(r.has_value());
  }
  EXPECT_EQ(text("SELECT group_concat(activity_date, ' ') FROM "
                 "(SELECT activity_date FROM dictation_activity_days ORDER BY 1)"),
            "2026-03-01 2026-03-02");
}

TEST_F(HistoryStoreTest, DeletingOneDictationKeepsTotalsAndRemovesItsRecording) {
  std::string audio = retained_recording(id_of(1));
  NewDictation d = dictation(id_of(1), time_of(1), "delete me soon");
  d.audio_relative_path = audio;
  save(d);
  save(dictation(id_of(2), time_of(2), "keep me"));
  int events = 0;
  auto count = [&] { ++events; };

  ASSERT_TRUE(delete_dictation(repo(), id_of(1), count).has_value());
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(fs::exists(dir() / audio));
  EXPECT_TRUE(search("delete").empty());
  EXPECT_EQ(search(""), std::vector<std::string>{id_of(2)});
  // Still 2 after the deletion: the totals count what was dictated, not what is kept. Both
  // dictations share one activity day, which stays as well.
  EXPECT_EQ(scalar("SELECT total_dictations FROM dictation_stats"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM dictation_activity_days"), 1);
  expect_index_intact();

  // An unknown id sweeps away orphaned recordings and still reports a change.
  fs::path orphan = dir() / "audio" / (id_of(9) + ".wav");
  write_file(orphan, "orphan");
  ASSERT_TRUE(delete_dictation(repo(), "no-such-id", count).has_value());
  EXPECT_EQ(events, 2);
  EXPECT_FALSE(fs::exists(orphan));
}

TEST_F(HistoryStoreTest, DeletingOneWhoseStoredPathIsUnsafeFailsAfterTheRowIsGone) {
  save(dictation(id_of(1), time_of(1), "tampered"));
  // The path begins with audio/ but climbs out of it to the database file. The deletion has to
  // refuse it, and by then the row is already gone: the caller gets an error, the change callback
  // does not run and the database file remains.
  exec("UPDATE dictations SET audio_relative_path = 'audio/../zarqo-velloth.sqlite3'");
  int events = 0;
  EXPECT_EQ(delete_dictation(repo(), id_of(1), [&] { ++events; }).error(),
            ErrorCode::database_unavailable);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM dictations"), 0);
  EXPECT_TRUE(fs::exists(dir() / "zarqo-velloth.sqlite3"));
}

TEST_F(HistoryStoreTest, DeletingEverythingResetsTotalsButNotTheBackfillFlag) {
  // Set to 1 first, so that a reset which also cleared this flag would show in the check below.
  exec("UPDATE dictation_stats SET backfilled = 1");
  std::string audio = retained_recording(id_of(1));
  NewDictation d = dictation(id_of(1), time_of(1), "first words");
  d.audio_relative_path = audio;
  d.words_corrected = 3;
  save(d);
  // Saved on another date than the first dictation, so there is more than one activity day to
  // clear.
  save(dictation(id_of(2), "2026-02-01T12:00:00.000Z", "second"));
  fs::path orphan = dir() / "audio" / (id_of(9) + ".wav");
  write_file(orphan, "orphan");
  int events = 0;

  ASSERT_TRUE(delete_all_dictations(repo(), [&] { ++events; }).has_value());
  EXPECT_EQ(events, 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM dictations"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM dictation_activity_days"), 0);
  // One sum covers the five totals: as none of them should be negative, it is 0 only when each of
  // them is.
  EXPECT_EQ(scalar("SELECT total_dictations + total_words + total_duration_ms + words_corrected "
                   "+ dictionary_fixes FROM dictation_stats"),
            0);
  EXPECT_EQ(scalar("SELECT backfilled FROM dictation_stats"), 1);
  EXPECT_FALSE(fs::exists(dir() / audio));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(search("first").empty());
  expect_index_intact();
}

TEST(HistoryRecords, WriteEveryFieldInOrder) {
  // The values are given by position, so they follow the declaration order of DictationRecord. The
  // comparison is on the exact text: it fixes the order of the keys, null for a missing language
  // and the escaping of quotes.
  DictationRecord r{
      "id-1",          "2026-01-01T00:00:00.000Z", "hi \"there\"", std::nullopt, 1500,
      "App",           "com.example.app",          "model",        "rev",        "inserted",
      "audio/id-1.wav"};
  EXPECT_EQ(json::to_text(r),
            "{\"id\":\"id-1\",\"created_at_utc\":\"2026-01-01T00:00:00.000Z\","
            "\"transcript\":\"hi \\\"there\\\"\",\"detected_language\":null,\"duration_ms\":1500,"
            "\"source_app_name\":\"App\",\"source_app_bundle_id\":\"com.example.app\","
            "\"model_id\":\"model\",\"model_revision\":\"rev\",\"insertion_status\":\"inserted\","
            "\"audio_relative_path\":\"audio/id-1.wav\"}");
}

}  // namespace
}  // namespace corvane::history
