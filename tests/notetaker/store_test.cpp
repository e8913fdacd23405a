// The note store on a migrated application database: a new note's defaults and times, the
// compare-and-set save, search, segment order, the gap marker, the two deletion modes with the
// foreign-key cascade, the duration that only grows, and the start-up reset of summaries.
#include "notetaker/store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../support/app_database.hpp"
#include "base/json_writer.hpp"

namespace corvane::notetaker {
namespace {

// The helpers come in two kinds: new_note and reload go through the store under test, while
// set_column and add_chunk write raw SQL. The raw ones put a row into a state directly, without
// the revision and time changes a save makes, so a test can tell which changes came from the store
// call it checks.
class NoteStoreTest : public testing::AppDatabase {
 protected:
  // EXPECT is used because gtest's ASSERT macros return from a void function and this one returns
  // a value. On failure the test is already marked failed and goes on with a blank note.
  NotetakerNote new_note() {
    auto note = create_note(repo());
    EXPECT_TRUE(note);
    return note ? *note : NotetakerNote{};
  }
  NotetakerNote reload(const std::string& id) {
    auto note = load_note(repo(), id);
    EXPECT_TRUE(note);
    return note ? *note : NotetakerNote{};
  }
  // The assignment is pasted into the statement as it stands, so text values must bring their own
  // SQL quotes, and several columns can be set at once, separated by commas.
  void set_column(const std::string& id, const std::string& assignment) {
    exec("UPDATE notetaker_notes SET " + assignment + " WHERE id='" + id + "'");
  }
  // The row is inserted by position, so the values must follow the table's column order: id, note,
  // source, start, end, path, locale. Each chunk spans one second: start_ms 2000 gives 2000 to
  // 3000. No WAV is written; the tests here look at rows alone.
  void add_chunk(const std::string& note_id, const std::string& chunk_id, int start_ms = 0) {
    exec("INSERT INTO notetaker_chunks VALUES('" + chunk_id + "','" + note_id + "','microphone'," +
         std::to_string(start_ms) + "," + std::to_string(start_ms + 1000) + ",'" + chunk_id +
         ".wav','en-US')");
  }
};

std::int64_t system_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(NoteStoreTest, NewNoteHasTheDefaultsAndOneCreationTime) {
  // The clock is read on both sides of the creation, so created_at can be checked against a range
  // without a fixed clock.
  const std::int64_t before = system_ms();
  NotetakerNote note = new_note();
  const std::int64_t after = system_ms();
  EXPECT_EQ(note.title, "Untitled meeting");
  EXPECT_EQ(note.thoughts, "");
  EXPECT_EQ(note.summary, "");
  EXPECT_EQ(note.summary_status, NotetakerSummaryStatus::none);
  EXPECT_FALSE(note.summary_edited);
  EXPECT_EQ(note.revision, 0);
  EXPECT_EQ(note.duration_ms, 0u);
  EXPECT_EQ(note.locale, "en-US");
  EXPECT_TRUE(note.segments.empty());
  EXPECT_EQ(note.pending_audio_chunks, 0u);
  // Equal to the millisecond on every run only if both columns take one reading of the clock; two
  // readings could fall on either side of a tick.
  EXPECT_EQ(note.created_at, note.updated_at);
  EXPECT_GE(note.created_at, before);
  EXPECT_LE(note.created_at, after);
  EXPECT_EQ(note.id.size(), 36u);
}

// The stand-in for unixepoch('subsec')*1000 on SQLite 3.40: whole milliseconds of the database's
// clock, equal to the julian-day form to the millisecond, and one value within a statement.
TEST_F(NoteStoreTest, NowExpressionIsWholeMillisecondsFixedWithinAStatement) {
  // Repeated so that the comparisons meet the clock at different points within a millisecond,
  // where rounding could make the two forms differ.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(int_of("SELECT typeof(" CORVANE_NOTETAKER_NOW_MS ")='integer'"), 1);
    // SQLite keeps 'now' fixed while a statement runs a step, so the two uses must agree exactly,
    // with no tolerance.
    EXPECT_EQ(int_of("SELECT " CORVANE_NOTETAKER_NOW_MS "=" CORVANE_NOTETAKER_NOW_MS), 1);
    // 2440587.5 is the Julian day of the Unix epoch and 86400000 the milliseconds in a day, so a
    // moment half a day after the epoch gives 0.5 * 86400000 = 43200000. The product is a
    // floating-point number that is then rounded, hence the tolerance of one millisecond below.
    const std::int64_t gap = int_of("SELECT abs(" CORVANE_NOTETAKER_NOW_MS
                                    "-CAST(round((julianday('now')-2440587.5)*86400000) AS "
                                    "INTEGER))");
    EXPECT_LE(gap, 1);
  }
  const std::int64_t before = system_ms();
  // kNowMsSql is run as a whole statement, unlike the macro above, which is an expression placed
  // inside one. The database and the C++ clock may round differently, so a millisecond is allowed
  // at each end.
  const std::int64_t now = int_of(kNowMsSql);
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, system_ms() + 1);
}

TEST_F(NoteStoreTest, LoadingAMissingNoteIsNotFound) {
  auto note = load_note(repo(), "no-such-note");
  ASSERT_FALSE(note);
  EXPECT_EQ(note.error(), NotetakerError::not_found);
}

TEST_F(NoteStoreTest, UnknownStoredTextsFailTheRowAsStorage) {
  NotetakerNote note = new_note();
  // With the CHECK constraints ignored, the database accepts texts the enums do not know, and the
  // loader itself has to refuse them. The setting must stay on for the bad summary_status further
  // down as well.
  exec("PRAGMA ignore_check_constraints=ON");
  exec("INSERT INTO notetaker_segments VALUES('s1','" + note.id + "','speaker',0,0,'x')");
  EXPECT_EQ(load_note(repo(), note.id).error(), NotetakerError::storage);
  // The bad segment has to go first; otherwise the second load could fail because of it and prove
  // nothing about the status.
  exec("DELETE FROM notetaker_segments");
  set_column(note.id, "summary_status='pending'");
  EXPECT_EQ(load_note(repo(), note.id).error(), NotetakerError::storage);
}

TEST_F(NoteStoreTest, PoisonedLockIsStorageEverywhere) {
  NotetakerNote note = new_note();
  // The note is created before the lock is poisoned, since creating one afterwards fails too.
  // Because the note exists, a storage error from the calls below cannot be a missing note in
  // disguise.
  repo().poison_for_test();
  EXPECT_EQ(load_note(repo(), note.id).error(), NotetakerError::storage);
  EXPECT_EQ(create_note(repo()).error(), NotetakerError::storage);
  EXPECT_EQ(list_pending_chunks(repo(), "").error(), NotetakerError::storage);
  EXPECT_EQ(save_note(repo(), note.id, std::nullopt, std::nullopt, std::nullopt, 0).error(),
            NotetakerError::storage);
  EXPECT_EQ(delete_note_rows(repo(), note.id, DeleteMode::delete_note).error(),
            NotetakerError::storage);
  EXPECT_EQ(reset_interrupted_summaries(repo()).error(), NotetakerError::storage);
}

TEST_F(NoteStoreTest, SaveIsACompareAndSetOnTheRevision) {
  NotetakerNote note = new_note();
  // An updated_at of 1 lies far in the past, so the later check that it grew needs no waiting for
  // the clock to move on.
  set_column(note.id, "edit_revision=3,updated_at=1");
  // A save returns the number of rows it changed. Revision 2 against a stored 3 matches no row, so
  // the result is a success holding 0, not an error, and the title stays as it was.
  auto stale = save_note(repo(), note.id, std::string("Old"), std::nullopt, std::nullopt, 2);
  ASSERT_TRUE(stale);
  EXPECT_EQ(*stale, 0);
  EXPECT_EQ(reload(note.id).title, "Untitled meeting");

  // Revision 3 matches, so one row changes and the revision becomes 4, which the next save must
  // name. The summary is passed as nullopt, which means it is not part of this save.
  auto saved =
      save_note(repo(), note.id, std::string("Weekly sync"), std::string("ideas"), std::nullopt, 3);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, 1);
  NotetakerNote after = reload(note.id);
  EXPECT_EQ(after.title, "Weekly sync");
  EXPECT_EQ(after.thoughts, "ideas");
  EXPECT_EQ(after.revision, 4);
  EXPECT_GT(after.updated_at, 1);
  EXPECT_EQ(after.created_at, note.created_at);

  // All fields null still counts as a save.
  ASSERT_EQ(*save_note(repo(), note.id, std::nullopt, std::nullopt, std::nullopt, 4), 1);
  EXPECT_EQ(reload(note.id).revision, 5);
  EXPECT_EQ(reload(note.id).title, "Weekly sync");
}

TEST_F(NoteStoreTest, SaveSetsTheSummaryStatus) {
  struct Case {
    const char* stored_status;
    const char* stored_summary;
    // nullopt means the save does not touch the summary; an empty string is a summary the user has
    // written, and the first case depends on that difference.
    std::optional<std::string> summary;
    NotetakerSummaryStatus status;
    bool edited;
    const char* summary_after;
  };
  // A save that brings a summary, even an empty one, makes it ready and marks it edited. A save
  // without one ends a running generation: the status becomes none if no summary text is stored
  // and stale if there is some. Other statuses, such as failed and ready, stay as they are.
  const Case cases[] = {
      {"none", "", std::string(""), NotetakerSummaryStatus::ready, true, ""},
      {"stale", "old", std::string("mine"), NotetakerSummaryStatus::ready, true, "mine"},
      {"generating", "", std::nullopt, NotetakerSummaryStatus::none, false, ""},
      {"generating", "old", std::nullopt, NotetakerSummaryStatus::stale, false, "old"},
      {"failed", "old", std::nullopt, NotetakerSummaryStatus::failed, false, "old"},
      {"ready", "", std::nullopt, NotetakerSummaryStatus::ready, false, ""},
  };
  for (const Case& c : cases) {
    NotetakerNote note = new_note();
    // Each case has a fresh note, and this raw update leaves edit_revision at 0, which is the
    // revision the save below names.
    set_column(note.id, std::string("summary_status='") + c.stored_status + "',summary='" +
                            c.stored_summary + "'");
    ASSERT_EQ(*save_note(repo(), note.id, std::nullopt, std::nullopt, c.summary, 0), 1);
    NotetakerNote after = reload(note.id);
    SCOPED_TRACE(std::string(c.stored_status) + "/" + c.stored_summary);
    EXPECT_EQ(after.summary_status, c.status);
    EXPECT_EQ(after.summary_edited, c.edited);
    EXPECT_EQ(after.summary, c.summary_after);
  }
}

TEST_F(NoteStoreTest, SearchIsAPlainSubstringNewestFirst) {
  NotetakerNote a = new_note();
  NotetakerNote b = new_note();
  NotetakerNote c = new_note();
  // Distinct times make the order certain: b at 300, c at 200, a at 100. Each note holds its text
  // in a different column, so a match also shows which column was searched.
  set_column(a.id, "title='Budget review',updated_at=100");
  set_column(b.id, "thoughts='100% sure_thing',updated_at=300");
  set_column(c.id, "summary='Ärger im Büro',updated_at=200");
  exec("INSERT INTO notetaker_segments VALUES('s1','" + a.id +
       "','microphone',0,10,'the ROADMAP slides')");

  // An empty query matches every note, which makes it the way to read the whole list in order.
  auto all = search_note_ids(repo(), "");
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::string>{b.id, c.id, a.id}));

  struct Case {
    const char* query;
    std::vector<std::string> ids;
  };
  // A query of '%' or '_' must find b alone; taken as LIKE wildcards, either would match all three
  // notes.
  const Case cases[] = {
      {"roadmap", {a.id}},                                  // only in a segment, other case
      {"BUDGET", {a.id}},                                   // upper-case query, ASCII folding
      {"0% s", {b.id}},                                     // '%' is itself
      {"e_t", {b.id}},                                      // '_' is itself
      {"%", {b.id}},       {"_", {b.id}},   {"ärger", {}},  // non-ASCII letters fold no case
      {"Ärger", {c.id}},   {" budget", {}},                 // not trimmed
      {"nothing", {}},
  };
  for (const Case& k : cases) {
    auto ids = search_note_ids(repo(), k.query);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, k.ids) << k.query;
  }

  // With b and c both at 300, the larger id comes first. The ids are generated on each run, so the
  // expected order is computed here and not written out.
  set_column(c.id, "updated_at=300");
  auto tie = search_note_ids(repo(), "");
  const std::string high = std::max(b.id, c.id);
  const std::string low = std::min(b.id, c.id);
  EXPECT_EQ(*tie, (std::vector<std::string>{high, low, a.id}));
}

TEST_F(NoteStoreTest, SegmentsComeByStartThenSourceThenId) {
  NotetakerNote note = new_note();
  // The rows go in as b, a, c, z, y, so insertion order cannot pass for the sorted one. y starts
  // at 100 and leads; the four at 500 follow by source, gap before microphone before system_audio,
  // and the two microphone rows by id, a before c.
  exec(
      "INSERT INTO notetaker_segments VALUES"
      "('b','" +
      note.id + "','system_audio',500,600,'sys')," + "('a','" + note.id +
      "','microphone',500,600,'mic a')," + "('c','" + note.id + "','microphone',500,600,'mic c')," +
      "('z','" + note.id + "','gap',500,500,'Recording resumed')," + "('y','" + note.id +
      "','system_audio',100,200,'early')");
  std::vector<std::string> ids;
  for (const auto& s : reload(note.id).segments) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"y", "z", "a", "c", "b"}));
}

TEST_F(NoteStoreTest, GapChangesNeitherRevisionNorUpdatedAt) {
  NotetakerNote note = new_note();
  // A fixed 5 would be replaced by the current time if any of the store calls below touched
  // updated_at.
  set_column(note.id, "updated_at=5");
  ASSERT_TRUE(insert_gap_segment(repo(), note.id, 90000));
  ASSERT_TRUE(set_note_locale(repo(), note.id, "de-DE"));
  set_column(note.id, "summary='text'");
  ASSERT_TRUE(set_summary_status(repo(), note.id));
  NotetakerNote after = reload(note.id);
  // ASSERT stops the test here, since the checks below index the first segment.
  ASSERT_EQ(after.segments.size(), 1u);
  EXPECT_EQ(after.segments[0].source, NotetakerSource::gap);
  // The marker has no length: it starts and ends at 90000, the one position given to
  // insert_gap_segment.
  EXPECT_EQ(after.segments[0].start_ms, 90000u);
  EXPECT_EQ(after.segments[0].end_ms, 90000u);
  EXPECT_EQ(after.segments[0].text, "Recording resumed");
  EXPECT_EQ(after.segments[0].id.size(), 36u);
  EXPECT_EQ(after.revision, 0);
  EXPECT_EQ(after.updated_at, 5);
  EXPECT_EQ(after.locale, "de-DE");
  EXPECT_EQ(after.summary_status, NotetakerSummaryStatus::stale);
  EXPECT_EQ(int_of("SELECT transcript_revision FROM notetaker_notes"), 0);
}

TEST_F(NoteStoreTest, PendingChunksAreListedPerNoteOrAllInStartOrder) {
  NotetakerNote a = new_note();
  NotetakerNote b = new_note();
  add_chunk(a.id, "c2", 2000);
  add_chunk(b.id, "c1", 1000);
  // c0 starts at 2000 like c2 but is inserted later, so finding it ahead of c2 shows that the id
  // breaks the tie. c1, at 1000, leads although it belongs to the other note, because an empty
  // note id lists all notes together.
  add_chunk(a.id, "c0", 2000);
  auto all = list_pending_chunks(repo(), "");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, "c1");
  EXPECT_EQ((*all)[1].id, "c0");
  EXPECT_EQ((*all)[2].id, "c2");
  EXPECT_EQ((*all)[0], (PendingNotetakerChunk{"c1", b.id, NotetakerSource::microphone, 1000, 2000,
                                              "c1.wav", "en-US"}));
  auto of_a = list_pending_chunks(repo(), a.id);
  ASSERT_TRUE(of_a);
  EXPECT_EQ(of_a->size(), 2u);
  EXPECT_EQ(reload(a.id).pending_audio_chunks, 2u);
}

TEST_F(NoteStoreTest, DeleteCascadesAndDiscardRetiresTheChunks) {
  // SQLite enforces foreign keys per connection and leaves them off by default; without them,
  // deleting the note would not cascade to the other tables.
  ASSERT_EQ(int_of("PRAGMA foreign_keys"), 1);
  NotetakerNote gone = new_note();
  NotetakerNote kept = new_note();
  // Both notes get the same rows, so a deletion that reached beyond its own note would show in the
  // counts checked for the kept one.
  for (const NotetakerNote* n : {&gone, &kept}) {
    const std::string& id = n->id;
    exec("INSERT INTO notetaker_segments VALUES('seg-" + id + "','" + id +
         "','microphone',0,10,'hi')");
    add_chunk(id, "ch1-" + id);
    add_chunk(id, "ch2-" + id, 1000);
    exec("INSERT INTO notetaker_committed_chunks VALUES('old-" + id + "','" + id + "')");
  }
  auto paths = delete_note_rows(repo(), gone.id, DeleteMode::delete_note);
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->size(), 2u);
  // Each entry is a table with the start of its WHERE clause; the loop adds the comparison with
  // the deleted note's id.
  for (const char* table :
       {"notetaker_notes WHERE id", "notetaker_segments WHERE note_id",
        "notetaker_chunks WHERE note_id", "notetaker_committed_chunks WHERE note_id"}) {
    EXPECT_EQ(int_of(std::string("SELECT COUNT(*) FROM ") + table + "='" + gone.id + "'"), 0)
        << table;
  }

  auto discarded = delete_note_rows(repo(), kept.id, DeleteMode::discard_audio);
  ASSERT_TRUE(discarded);
  // Sorted first, so the test does not depend on the order in which the paths are returned.
  std::sort(discarded->begin(), discarded->end());
  EXPECT_EQ(*discarded,
            (std::vector<std::string>{"ch1-" + kept.id + ".wav", "ch2-" + kept.id + ".wav"}));
  NotetakerNote after = reload(kept.id);
  EXPECT_EQ(after.segments.size(), 1u);
  EXPECT_EQ(after.pending_audio_chunks, 0u);
  // Three rows: the one already there and the two discarded chunks, now recorded as committed.
  // That record matters if a discarded chunk's files outlive the call, because recovery removes
  // the files of a committed chunk and does not register it again.
  EXPECT_EQ(
      int_of("SELECT COUNT(*) FROM notetaker_committed_chunks WHERE note_id='" + kept.id + "'"), 3);

  // Deleting a note that does not exist counts as success with no files to remove.
  auto missing = delete_note_rows(repo(), "no-such-note", DeleteMode::delete_note);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

TEST_F(NoteStoreTest, FailedDeletionLeavesEveryRow) {
  NotetakerNote note = new_note();
  add_chunk(note.id, "c1");
  // The trigger makes the deletion of a chunk row fail. ABORT undoes just the statement it stops,
  // so a committed row written earlier in the same call would remain unless the whole deletion is
  // rolled back; the counts of 0 and 1 check for that.
  exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON notetaker_chunks BEGIN SELECT RAISE(ABORT,'no'); "
      "END");
  EXPECT_EQ(delete_note_rows(repo(), note.id, DeleteMode::discard_audio).error(),
            NotetakerError::storage);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM notetaker_committed_chunks"), 0);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM notetaker_chunks"), 1);
}

TEST_F(NoteStoreTest, DurationOnlyGrows) {
  NotetakerNote note = new_note();
  ASSERT_TRUE(store_duration(repo(), note.id, 5000));
  ASSERT_TRUE(store_duration(repo(), note.id, 3000));
  EXPECT_EQ(reload(note.id).duration_ms, 5000u);
  // A missing note is no error here: no row is updated and the call still succeeds.
  EXPECT_TRUE(store_duration(repo(), "no-such-note", 1));
}

TEST_F(NoteStoreTest, InterruptedSummariesBecomeFailed) {
  NotetakerNote a = new_note();
  NotetakerNote b = new_note();
  set_column(a.id, "summary_status='generating'");
  // The ready note is the control: the reset must touch no status but generating.
  set_column(b.id, "summary_status='ready'");
  ASSERT_TRUE(reset_interrupted_summaries(repo()));
  EXPECT_EQ(reload(a.id).summary_status, NotetakerSummaryStatus::failed);
  EXPECT_EQ(reload(b.id).summary_status, NotetakerSummaryStatus::ready);
}

TEST(NotetakerRecords, NoteJsonHasEveryKeyInOrder) {
  // The values are matched to the members by position, so a member added or moved in NotetakerNote
  // has to be followed here. The quote in the title checks escaping.
  NotetakerNote note{"n1", "T\"",
                     "",   "S",
                     true, NotetakerSummaryStatus::stale,
                     1,    2,
                     3,    {{"s1", NotetakerSource::gap, 3, 3, "Recording resumed"}},
                     7,    "en-US",
                     1};
  // The output is compared as text, so key order and the absence of spaces are part of the
  // expectation.
  EXPECT_EQ(
      json::to_text(note),
      R"({"id":"n1","title":"T\"","thoughts":"","summary":"S","summary_edited":true,)"
      R"("summary_status":"stale","created_at":1,"updated_at":2,"duration_ms":3,)"
      R"("segments":[{"id":"s1","source":"gap","start_ms":3,"end_ms":3,)"
      R"("text":"Recording resumed"}],"revision":7,"locale":"en-US","pending_audio_chunks":1})");
}

TEST(NotetakerRecords, EveryErrorCodeRoundTripsInItsOrder) {
  // A name's index is the numeric value of its enumerator: storage is 0, busy is 2. A code added
  // to the enum needs its name at the same place here, since the loop runs to
  // kNotetakerErrorCount.
  const char* names[] = {"storage",
                         "audio_cleanup_failed",
                         "busy",
                         "not_found",
                         "microphone_denied",
                         "system_audio_denied",
                         "device_unavailable",
                         "microphone_unavailable",
                         "system_audio_unavailable",
                         "capture_failed",
                         "speech_unavailable",
                         "speech_failed",
                         "summary_unavailable",
                         "summary_not_enabled",
                         "summary_device_not_eligible",
                         "summary_model_not_ready",
                         "summary_failed",
                         "empty_transcript",
                         "edited_summary",
                         "stale_result"};
  for (std::size_t i = 0; i < kNotetakerErrorCount; ++i) {
    auto e = static_cast<NotetakerError>(i);
    EXPECT_EQ(error_name(e), names[i]);
    EXPECT_EQ(parse_error(names[i]), e);
    EXPECT_EQ(json::to_text(e), std::string("\"") + names[i] + "\"");
  }
  // Parsing is exact: a capital letter or an empty text gives no value, and nothing falls back to
  // a default.
  EXPECT_FALSE(parse_error("Storage"));
  EXPECT_FALSE(parse_source("Gap"));
  EXPECT_FALSE(parse_summary_status(""));
}

}  // namespace
}  // namespace corvane::notetaker
