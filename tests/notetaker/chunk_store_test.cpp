// Chunk rows: registration and its refusals, the commit transaction (an empty transcript still
// counts, a second commit adds nothing, the summary status follows the summary text), the drop
// of a chunk whose audio is gone, and the recovery checks.
#include "notetaker/chunk_store.hpp"

#include <gtest/gtest.h>

#include "../support/app_database.hpp"

namespace corvane::notetaker {
namespace {

// Calls the chunk functions directly on a test database, with one fresh note per test and no audio
// files behind the paths. A chunk's life shows in two tables: registration adds a row to
// notetaker_chunks, and a commit or a drop removes it and records the id in
// notetaker_committed_chunks, which bars that id from being registered again. The tests use plain
// SQL to set up states the functions would refuse and to check the tables behind the answers.
class ChunkStoreTest : public corvane::testing::AppDatabase {
 protected:
  // The base set-up comes first because create_note needs the open repository. A fatal failure
  // here makes the test framework skip the test body.
  void SetUp() override {
    AppDatabase::SetUp();
    auto note = create_note(repo());
    ASSERT_TRUE(note);
    note_id = note->id;
  }
  // The span of 15000 ms is the longest that registration accepts; one millisecond more is refused
  // below.
  PendingNotetakerChunk chunk(const std::string& id, std::uint64_t start = 0) {
    return {id, note_id, NotetakerSource::system_audio, start, start + 15000, id + ".wav", "en-US"};
  }
  // The text goes straight after FROM, so it may carry a WHERE clause as well as a table name.
  std::int64_t count(const std::string& sql) { return int_of("SELECT COUNT(*) FROM " + sql); }
  std::string note_id;
};

TEST_F(ChunkStoreTest, RegistrationIsIdempotentAndRefusesWhatDiffers) {
  ASSERT_TRUE(register_chunk(repo(), chunk("c1")));
  ASSERT_TRUE(register_chunk(repo(), chunk("c1")));
  EXPECT_EQ(count("notetaker_chunks"), 1);
  EXPECT_EQ(list_pending_chunks(repo(), note_id)->front(), chunk("c1"));

  // The same id with one field changed is a conflict, not a repeat, and must not overwrite the
  // stored row.
  PendingNotetakerChunk other = chunk("c1");
  other.locale = "de-DE";
  EXPECT_EQ(register_chunk(repo(), other).error(), NotetakerError::storage);

  PendingNotetakerChunk too_long = chunk("c2");
  too_long.end_ms += 1;
  EXPECT_EQ(register_chunk(repo(), too_long).error(), NotetakerError::storage);
  EXPECT_EQ(count("notetaker_chunks"), 1);

  // A finished id answers stale_result rather than storage, so a caller can tell a chunk already
  // dealt with from a failed write.
  exec("INSERT INTO notetaker_committed_chunks VALUES('c3','" + note_id + "')");
  EXPECT_EQ(register_chunk(repo(), chunk("c3")).error(), NotetakerError::stale_result);

  PendingNotetakerChunk orphan = chunk("c4");
  orphan.note_id = "no-such-note";
  EXPECT_EQ(register_chunk(repo(), orphan).error(), NotetakerError::storage) << "foreign key";
}

TEST_F(ChunkStoreTest, CommitAddsOneSegmentAndRaisesTheTranscriptRevision) {
  ASSERT_TRUE(register_chunk(repo(), chunk("c1", 60000)));
  // Set far back so that the later comparison holds even if creation and commit fall within the
  // same clock tick.
  exec("UPDATE notetaker_notes SET updated_at=1");
  auto committed = commit_chunk(repo(), "c1", "  Hello there.\n");
  ASSERT_TRUE(committed);
  ASSERT_TRUE(*committed);
  EXPECT_EQ((*committed)->path, "c1.wav");
  NotetakerNote note = *load_note(repo(), note_id);
  ASSERT_EQ(note.segments.size(), 1u);
  EXPECT_EQ(note.segments[0],
            (NotetakerSegment{"c1", NotetakerSource::system_audio, 60000, 75000, "Hello there."}));
  EXPECT_EQ(note.duration_ms, 75000u);
  EXPECT_EQ(note.pending_audio_chunks, 0u);
  EXPECT_EQ(note.revision, 0) << "the edit revision is not the transcript's";
  EXPECT_GT(note.updated_at, 1);
  EXPECT_EQ(int_of("SELECT transcript_revision FROM notetaker_notes"), 1);
  EXPECT_EQ(count("notetaker_committed_chunks WHERE id='c1'"), 1);

  // The same chunk again: the row is gone, nothing more is written.
  auto again = commit_chunk(repo(), "c1", "Hello there.");
  ASSERT_TRUE(again);
  // The call succeeds with an empty inner value: nothing was pending, which is not an error.
  EXPECT_FALSE(*again);
  // Inserted by SQL because register_chunk refuses a committed id. This is a leftover row whose
  // segment already exists, and the commit must succeed without adding a second one.
  exec("INSERT INTO notetaker_chunks VALUES('c1','" + note_id +
       "','system_audio',60000,75000,'c1.wav','en-US')");
  ASSERT_TRUE(commit_chunk(repo(), "c1", "Hello again."));
  EXPECT_EQ(count("notetaker_segments"), 1) << "one segment per chunk id";
}

TEST_F(ChunkStoreTest, BlankTranscriptCommitsWithoutASegmentAndTheSummaryFollows) {
  struct Case {
    const char* summary;
    const char* status_before;
    NotetakerSummaryStatus after;
  };
  // Without summary text the status becomes none whatever it was before; with text it becomes
  // stale, since the transcript has moved on.
  const Case cases[] = {
      {"", "generating", NotetakerSummaryStatus::none},
      {"", "ready", NotetakerSummaryStatus::none},
      {"Highlights", "ready", NotetakerSummaryStatus::stale},
  };
  int n = 0;
  for (const Case& k : cases) {
    const std::string id = "c" + std::to_string(n++);
    exec(std::string("UPDATE notetaker_notes SET summary='") + k.summary + "',summary_status='" +
         k.status_before + "'");
    // n was already raised when the id was made, so the ids c0, c1, c2 start at 1000, 2000, 3000.
    // The cases share one note, so n is also the transcript revision expected after each commit.
    ASSERT_TRUE(register_chunk(repo(), chunk(id, 1000 * n)));
    auto committed = commit_chunk(repo(), id, " \n\t\xe2\x80\x83");  // ends in an em space
    ASSERT_TRUE(committed && *committed);
    NotetakerNote note = *load_note(repo(), note_id);
    EXPECT_TRUE(note.segments.empty());
    EXPECT_EQ(note.summary_status, k.after) << k.summary << "/" << k.status_before;
    EXPECT_EQ(int_of("SELECT transcript_revision FROM notetaker_notes"), n);
  }
}

TEST_F(ChunkStoreTest, FailedCommitLeavesTheChunkPending) {
  ASSERT_TRUE(register_chunk(repo(), chunk("c1")));
  // Makes one write of the commit fail. The checks below show that the segment and the revision
  // are rolled back with it, so the chunk can be tried again.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON notetaker_committed_chunks BEGIN "
      "SELECT RAISE(ABORT,'no'); END");
  EXPECT_EQ(commit_chunk(repo(), "c1", "text").error(), NotetakerError::storage);
  EXPECT_EQ(count("notetaker_chunks"), 1);
  EXPECT_EQ(count("notetaker_segments"), 0);
  EXPECT_EQ(int_of("SELECT transcript_revision FROM notetaker_notes"), 0);
}

TEST_F(ChunkStoreTest, DropRetiresTheChunkWithoutTouchingTheNote) {
  ASSERT_TRUE(register_chunk(repo(), chunk("c1")));
  auto dropped = drop_chunk(repo(), "c1");
  ASSERT_TRUE(dropped && *dropped);
  EXPECT_EQ(count("notetaker_chunks"), 0);
  EXPECT_EQ(count("notetaker_committed_chunks"), 1);
  EXPECT_EQ(int_of("SELECT transcript_revision FROM notetaker_notes"), 0);
  // The drop leaves the id behind as finished, so a late registration cannot bring the chunk back.
  EXPECT_EQ(register_chunk(repo(), chunk("c1")).error(), NotetakerError::stale_result);
  EXPECT_FALSE(*drop_chunk(repo(), "c1"));
}

TEST_F(ChunkStoreTest, StandingOfAChunk) {
  exec("INSERT INTO notetaker_committed_chunks VALUES('c1','" + note_id + "')");
  EXPECT_EQ(chunk_standing(repo(), "c1", note_id)->committed, true);
  EXPECT_EQ(chunk_standing(repo(), "c2", note_id)->committed, false);
  EXPECT_EQ(chunk_standing(repo(), "c1", note_id)->note_exists, true);
  EXPECT_EQ(chunk_standing(repo(), "c1", "gone")->note_exists, false);
  // The answer is for the pair of chunk and note: c1 is committed, but not under this note.
  EXPECT_EQ(chunk_standing(repo(), "c1", "gone")->committed, false);
  // Comes last, because from here on the repository calls are expected to fail with storage.
  repo().poison_for_test();
  EXPECT_EQ(chunk_standing(repo(), "c1", note_id).error(), NotetakerError::storage);
  EXPECT_EQ(register_chunk(repo(), chunk("c9")).error(), NotetakerError::storage);
}

}  // namespace
}  // namespace corvane::notetaker
