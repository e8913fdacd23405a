// The note-taker's command bodies on scripted services: the caller check, creating while another
// note is live, saving (title normalisation, the revision check, a summary of a live note),
// deleting and discarding with the note's audio files (also when a removal fails, and past a
// sidecar that cannot be read), retrying the transcription, listing, the edit's JSON forms, the
// recording bodies and the sound settings' opener.
#include "notetaker/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "notetaker/chunk_files.hpp"
#include "notetaker/recovery.hpp"
#include "notetaker/summary_requests.hpp"
#include "notetaker_world.hpp"
#include "platform/sim/sim_opener.hpp"
#include "platform/sim/sim_platform.hpp"

namespace corvane::notetaker {
namespace {

using testing::NotetakerWorld;
using P = NotetakerPhase;

// A body's answer without its value.
template <class T>
NotetakerResult<void> outcome(const NotetakerResult<T>& answer) {
  // Keeps the error and drops the value, so answers of different types can sit in one list.
  if (!answer) return unexpected(answer.error());
  return {};
}

// Calls the command bodies as a window would, with the window's label as first argument. Live
// phases are mostly written straight into the meeting state with make_current() instead of being
// reached through a capture, which keeps threads out of tests that only ask what is refused.
class CommandsTest : public NotetakerWorld {
 protected:
  void SetUp() override {
    NotetakerWorld::SetUp();
    start();
  }
  // The note as the current one, in `phase`, holding the microphone claim when `claim`.
  void make_current(const std::string& id, P phase, bool claim = false) {
    // The flag and the claim are set together, as the state holds a pointer to the same flag. The
    // claim matters in the error phase, where it decides whether the note still counts as live.
    microphone_->store(claim);
    edit_state([&](MeetingState& s) {
      s.note_id = id;
      s.phase = phase;
      s.error.reset();
      s.capture_claim = claim ? microphone_ : nullptr;
    });
  }
  // Undoes make_current(): the flag, the claim and the phase. Tests that would otherwise end in a
  // live phase call it last; the note stays the current one.
  void release() {
    microphone_->store(false);
    edit_state([](MeetingState& s) {
      s.capture_claim = nullptr;
      s.phase = P::idle;
    });
  }
  // A chunk of the note written as the chunk writer leaves it: its sidecar, its WAV and its row.
  void write_chunk(const std::string& note_id, const std::string& chunk_id, int start_ms = 0) {
    const PendingNotetakerChunk chunk{chunk_id,
                                      note_id,
                                      NotetakerSource::microphone,
                                      static_cast<std::uint64_t>(start_ms),
                                      static_cast<std::uint64_t>(start_ms + 1000),
                                      chunk_id + ".wav",
                                      "en-US"};
    ASSERT_TRUE(
        write_chunk_sidecar(audio_dir(), chunk, *chunk_sidecar_path(audio_dir(), chunk.path)));
    ASSERT_TRUE(write_chunk_wav(audio_dir() / chunk.path, std::vector<float>(1600, 0.25f)));
    add_pending_chunk(note_id, chunk_id, start_ms);
  }
  std::set<std::string> files() {
    std::set<std::string> names;
    // With the error code, a missing directory gives an empty set instead of an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(audio_dir(), ec)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  // Takes a whole SELECT statement, not just what follows FROM.
  std::int64_t count(const std::string& sql) { return int_of(sql); }
  // Title, thoughts and summary are left unset, which means unchanged; a test fills in only what
  // it wants to save.
  NotetakerNoteInput edit(const std::string& id, std::int64_t revision) {
    NotetakerNoteInput input;
    input.id = id;
    input.expected_revision = revision;
    return input;
  }
};

TEST_F(CommandsTest, AnyOtherWindowIsAnsweredBusyAndNothingChanges) {
  const std::string id = new_note();
  ASSERT_TRUE(select_notetaker_note("hub", c(), id));
  // Read after the valid select, so a difference at the end can come only from the refused calls.
  const NotetakerSnapshot before = snapshot(c());
  const std::size_t states = events_->states().size();
  const std::size_t changes = events_->changed_count();
  auto opener = std::make_shared<platform::SimOpener>();
  platform::Platform facilities = platform::sim::make_platform().platform;
  facilities.opener = opener;
  // The id and the revision are good, so the caller's label is the one thing that can get this
  // save refused.
  NotetakerNoteInput input = edit(id, 0);
  input.title = "renamed";
  // Labels are compared byte for byte.
  for (const std::string window : {"scratchpad", "bar", "Hub", "notetaker ", "", "hub\n"}) {
    SCOPED_TRACE("window \"" + window + "\"");
    // The bodies run while the list is built, in the order written, for each of the six labels: 6
    // times 16 makes 96 refusals. The index in a failure message counts from 0, so body 7 is the
    // delete.
    const std::vector<NotetakerResult<void>> answers = {
        check_caller_window(window),
        outcome(get_notetaker_snapshot(window, c())),
        outcome(list_notetaker_notes(window, c(), "")),
        outcome(create_notetaker_note(window, c())),
        outcome(get_notetaker_note(window, c(), id)),
        outcome(select_notetaker_note(window, c(), id)),
        outcome(save_notetaker_note(window, c(), input)),
        delete_notetaker_note(window, c(), id),
        discard_notetaker_audio(window, c(), id),
        outcome(retry_notetaker_transcription(window, coordinator_, id)),
        open_notetaker_audio_settings(window, facilities),
        outcome(start_notetaker_note(window, coordinator_, id)),
        outcome(pause_notetaker_note(window, c())),
        outcome(stop_notetaker_note(window, c())),
        outcome(summary_availability_command(window)),
        outcome(generate_summary_command(window, coordinator_, id, true, 0)),
    };
    for (std::size_t i = 0; i < answers.size(); ++i) {
      ASSERT_FALSE(answers[i]) << "body " << i;
      EXPECT_EQ(answers[i].error(), NotetakerError::busy) << "body " << i;
    }
  }
  EXPECT_EQ(snapshot(c()), before);
  EXPECT_EQ(events_->states().size(), states);
  EXPECT_EQ(events_->changed_count(), changes);
  // The note is still there under its first title, so neither the delete nor the save got through
  // before the check.
  EXPECT_EQ(count("SELECT COUNT(*) FROM notetaker_notes"), 1);
  EXPECT_EQ(note(id).title, "Untitled meeting");
  EXPECT_TRUE(opener->opened().empty());
  EXPECT_EQ(capture_->starts, 0);
  for (const char* window : {"notetaker", "hub"}) EXPECT_TRUE(check_caller_window(window));
}

TEST_F(CommandsTest, CreatingWhileAnotherNoteIsLiveIsBusyOtherwiseTheNewNoteIsCurrent) {
  // Serves as the live note in the first loop and as the replaceable one in the second.
  const std::string paused = new_note();
  // Error appears in both loops. With the microphone claim still held it blocks a new note;
  // without the claim it is a finished failure and does not.
  for (auto [phase, claim] : {std::pair{P::paused, false}, std::pair{P::recording, true},
                              std::pair{P::processing, false}, std::pair{P::error, true}}) {
    SCOPED_TRACE(phase_name(phase));
    make_current(paused, phase, claim);
    auto created = create_notetaker_note("notetaker", c());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), NotetakerError::busy);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notetaker_notes"), 1) << "nothing was created";
  }
  for (P phase : {P::idle, P::error}) {
    SCOPED_TRACE(phase_name(phase));
    // Without the third argument this also drops the claim that the last round of the first loop
    // left behind.
    make_current(paused, phase);
    auto created = create_notetaker_note("hub", c());
    ASSERT_TRUE(created) << error_name(created.error());
    EXPECT_EQ(created->title, "Untitled meeting");
    const NotetakerSnapshot now = snapshot(c());
    EXPECT_EQ(now.note_id, created->id);
    EXPECT_EQ(now.phase, P::idle);
    // The old note's error does not carry over to the new one.
    EXPECT_EQ(now.error, std::nullopt);
    EXPECT_EQ(events_->changed_ids().back(), created->id);
    EXPECT_EQ(events_->states().back(), now);
  }
}

TEST_F(CommandsTest, SavingNormalisesTheTitleAndStoresTheOtherTextsAsSent) {
  const std::string long_title = std::string(249, 'a') + "\xc3\xa9";  // 250 scalar values
  // Titles are trimmed first and then cut to 200 scalar values, not bytes: an é and 250 b's keep
  // the é and 199 b's, which is 201 bytes. In the last case trimming leaves 199 c's, two spaces
  // and a d, 202 in all; the cut keeps one space at the end because the title is not trimmed
  // again. The em space counts as blank too.
  struct Case {
    std::string title;
    std::string stored;
  } cases[] = {
      {"   ", "Untitled meeting"},
      {"\u2003\t\n", "Untitled meeting"},
      {"  Weekly sync \n", "Weekly sync"},
      {long_title, std::string(200, 'a')},
      {"\xc3\xa9" + std::string(250, 'b'), "\xc3\xa9" + std::string(199, 'b')},
      {"  " + std::string(199, 'c') + "  d", std::string(199, 'c') + " "},
  };
  const std::string id = new_note();
  // Each save raises the revision by one, so the loop carries the new number into the next edit;
  // sending the first one again would be stale.
  std::int64_t revision = note(id).revision;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    NotetakerNoteInput input = edit(id, revision);
    input.title = k.title;
    input.thoughts = "  keep  \n";
    auto saved = save_notetaker_note("notetaker", c(), input);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful answer.
    ASSERT_TRUE(saved) << error_name(saved.error());
    EXPECT_EQ(saved->title, k.stored);
    EXPECT_EQ(saved->thoughts, "  keep  \n");
    EXPECT_EQ(saved->revision, revision + 1);
    // The answer is the note as stored, so a page can go on from it without loading again.
    EXPECT_EQ(*saved, note(id));
    EXPECT_EQ(events_->changed_ids().back(), id);
    revision = saved->revision;
  }
}

TEST_F(CommandsTest, AnOldRevisionIsStaleAndAMissingNoteIsNotFound) {
  const std::string id = new_note();
  const NotetakerNote stored = note(id);
  const std::size_t changes = events_->changed_count();
  // Five ahead of the stored revision is refused, so the number has to match and not merely be
  // recent enough.
  NotetakerNoteInput input = edit(id, stored.revision + 5);
  input.title = "late";
  auto stale = save_notetaker_note("hub", c(), input);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), NotetakerError::stale_result);
  EXPECT_EQ(note(id), stored);

  // The revision is left as it was, so this also shows that a missing note is reported as
  // not_found, not as stale.
  input.id = "missing";
  auto missing = save_notetaker_note("hub", c(), input);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), NotetakerError::not_found);
  // Neither refused save told the pages of a change.
  EXPECT_EQ(events_->changed_count(), changes);
  auto got = get_notetaker_note("hub", c(), "missing");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), NotetakerError::not_found);
}

TEST_F(CommandsTest, TheRecordingNotesSummaryIsBusyButItsTitleMayChange) {
  const std::string id = new_note();
  const std::string other = new_note();
  make_current(id, P::recording, true);
  NotetakerNoteInput input = edit(id, note(id).revision);
  input.summary = "mine";
  auto refused = save_notetaker_note("notetaker", c(), input);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NotetakerError::busy);
  EXPECT_EQ(note(id).summary, "");

  // Unsetting the summary takes it out of the edit altogether. The revision is still the one read
  // before the refusal, so the rename also proves that the refused save did not raise it.
  input.summary.reset();
  input.title = "Planning";
  auto renamed = save_notetaker_note("notetaker", c(), input);
  ASSERT_TRUE(renamed) << error_name(renamed.error());
  EXPECT_EQ(renamed->title, "Planning");
  EXPECT_EQ(events_->changed_ids().back(), id);

  // Another note's summary is not held back by the recording.
  NotetakerNoteInput summary = edit(other, note(other).revision);
  summary.summary = "done";
  auto written = save_notetaker_note("hub", c(), summary);
  ASSERT_TRUE(written) << error_name(written.error());
  // A summary written through a save is marked as the user's own text.
  EXPECT_TRUE(written->summary_edited);
  release();
}

TEST_F(CommandsTest, DeletingTheCurrentNoteClearsItAndTheRecordingNoteIsBusy) {
  // The length gives the snapshot a non-zero elapsed time, so the zero after the delete is a real
  // reset.
  const std::string id = new_note(42000);
  ASSERT_TRUE(select_notetaker_note("hub", c(), id));
  ASSERT_EQ(snapshot(c()).elapsed_ms, 42000u);
  ASSERT_TRUE(delete_notetaker_note("hub", c(), id));
  const NotetakerSnapshot now = snapshot(c());
  EXPECT_EQ(now.note_id, std::nullopt);
  EXPECT_EQ(now.elapsed_ms, 0u);
  EXPECT_EQ(now.phase, P::idle);
  EXPECT_EQ(events_->changed_ids().back(), id);
  EXPECT_EQ(events_->states().back(), now);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notetaker_notes"), 0);
  EXPECT_TRUE(delete_notetaker_note("hub", c(), id)) << "a missing note deletes fine";

  const std::string live = new_note();
  const std::string other = new_note();
  make_current(live, P::recording, true);
  auto refused = delete_notetaker_note("notetaker", c(), live);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), NotetakerError::busy);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notetaker_notes WHERE id='" + live + "'"), 1);
  // Only the recording note is protected: another one can be deleted, and the live note stays
  // current.
  ASSERT_TRUE(delete_notetaker_note("notetaker", c(), other)) << "another note may go meanwhile";
  EXPECT_EQ(snapshot(c()).note_id, live);
  release();
}

TEST_F(CommandsTest, DiscardingRetiresThePendingChunksAndRemovesTheirFiles) {
  const std::string id = new_note();
  const std::string other = new_note();
  // A finished segment, to show that discarding audio leaves the transcript alone.
  exec("INSERT INTO notetaker_segments VALUES('s1','" + id + "','microphone',0,900,'kept')");
  for (int i = 0; i < 3; ++i) write_chunk(id, "chunk-" + std::to_string(i), i * 1000);
  write_chunk(other, "other-0");
  // Files of the note that no row knows yet go too.
  const PendingNotetakerChunk unregistered{
      "late-0", id, NotetakerSource::system_audio, 0, 1000, "late-0.wav", "en-US"};
  ASSERT_TRUE(write_chunk_sidecar(audio_dir(), unregistered,
                                  *chunk_sidecar_path(audio_dir(), unregistered.path)));
  ASSERT_TRUE(write_chunk_wav(audio_dir() / unregistered.path, std::vector<float>(160, 0.1f)));
  ASSERT_TRUE(select_notetaker_note("hub", c(), id));
  // Selecting a note with pending chunks shows speech_failed, so the empty error after the discard
  // is a change and not the starting state.
  ASSERT_EQ(snapshot(c()).error, NotetakerError::speech_failed);

  ASSERT_TRUE(discard_notetaker_audio("hub", c(), id));
  const NotetakerNote kept = note(id);
  EXPECT_EQ(kept.pending_audio_chunks, 0u);
  ASSERT_EQ(kept.segments.size(), 1u);
  EXPECT_EQ(kept.segments[0].text, "kept");
  EXPECT_EQ(files(), (std::set<std::string>{"other-0.json", "other-0.wav"}));
  // Three registered chunks and late-0. Recording the id of the unregistered one as well means
  // that registering it later is refused as stale.
  EXPECT_EQ(count("SELECT COUNT(*) FROM notetaker_committed_chunks WHERE note_id='" + id + "'"), 4);
  const NotetakerSnapshot now = snapshot(c());
  EXPECT_EQ(now.note_id, id) << "the note stays current";
  EXPECT_EQ(now.phase, P::idle);
  EXPECT_EQ(now.error, std::nullopt);
  EXPECT_EQ(events_->changed_ids().back(), id);
}

// The rows are committed before any file is touched: a removal that fails is answered, but the
// note is no longer current and the pages hear of it, and the other files still go.
TEST_F(CommandsTest, ADeleteWhoseFileRemovalFailsStillFinishesItsSteps) {
  const std::string id = new_note();
  write_chunk(id, "stuck-0");
  write_chunk(id, "fine-1", 1000);
  // A directory where the WAV should be cannot be unlinked.
  std::filesystem::remove(audio_dir() / "stuck-0.wav");
  std::filesystem::create_directory(audio_dir() / "stuck-0.wav");
  ASSERT_TRUE(select_notetaker_note("notetaker", c(), id));
  const std::size_t changes = events_->changed_count();
  const std::size_t states = events_->states().size();

  auto deleted = delete_notetaker_note("notetaker", c(), id);
  ASSERT_FALSE(deleted);
  // The failure is reported although the note is gone, so this answer does not mean that the
  // delete can be undone or was skipped.
  EXPECT_EQ(deleted.error(), NotetakerError::audio_cleanup_failed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notetaker_notes"), 0);
  EXPECT_EQ(snapshot(c()).note_id, std::nullopt);
  // One change and one state, the same steps a delete takes when its files go.
  EXPECT_EQ(events_->changed_count(), changes + 1);
  EXPECT_EQ(events_->states().size(), states + 1);
  EXPECT_FALSE(files().contains("fine-1.wav"));
  EXPECT_FALSE(files().contains("fine-1.json"));
  EXPECT_TRUE(files().contains("stuck-0.wav"));
}

TEST_F(CommandsTest, ASidecarThatCannotBeReadDoesNotStopTheNotesFilesFromGoing) {
  const std::string id = new_note();
  write_chunk(id, "mine-0");
  std::filesystem::create_directories(audio_dir());
  // The stream is a temporary that closes at the end of the statement, so the cut-off JSON is on
  // disk before the delete reads the directory.
  std::ofstream(audio_dir() / "torn.json") << "{\"id\":";
  // The delete succeeds: a sidecar that names no note is not counted as a failed removal.
  ASSERT_TRUE(delete_notetaker_note("hub", c(), id));
  // Set aside as unreadable, as recovery does with a sidecar it cannot judge; never deleted.
  EXPECT_EQ(files(), std::set<std::string>{"torn.json.unreadable"});
}

// A chunk that recovery set aside (its WAV damaged) belongs to its note still: deleting the note,
// or discarding its audio, takes the set-aside sidecar and the WAV with it; another note's stays.
TEST_F(CommandsTest, AChunkSetAsideGoesWithItsNote) {
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "discard" : "delete");
    const std::string id = new_note();
    const std::string other = new_note();
    // Both rounds share one database and one directory, and the other note's files from the first
    // are still there in the second; the suffix keeps the names apart.
    const std::string suffix = discard ? "-d" : "-x";
    write_chunk(id, "damaged" + suffix);
    // Opening for writing empties the WAV that write_chunk made, so the sidecar and the row now
    // point at damaged audio.
    std::ofstream(audio_dir() / ("damaged" + suffix + ".wav"), std::ios::binary) << "not a WAV";
    write_chunk(other, "theirs" + suffix);
    std::ofstream(audio_dir() / ("theirs" + suffix + ".wav"), std::ios::binary) << "not a WAV";
    ASSERT_TRUE(recover_chunk_files(audio_dir(), repo(), std::nullopt));
    // Checks that recovery really set the chunk aside. Otherwise the later check that this name is
    // gone would pass without proving anything.
    ASSERT_TRUE(files().contains("damaged" + suffix + ".json.unreadable"));
    ASSERT_TRUE(discard ? discard_notetaker_audio("hub", c(), id)
                        : delete_notetaker_note("hub", c(), id));
    EXPECT_FALSE(files().contains("damaged" + suffix + ".json.unreadable"));
    EXPECT_FALSE(files().contains("damaged" + suffix + ".wav"));
    EXPECT_TRUE(files().contains("theirs" + suffix + ".json.unreadable"));
    EXPECT_TRUE(files().contains("theirs" + suffix + ".wav"));
  }
}

TEST_F(CommandsTest, RetryingWithoutPendingChunksClearsACleanupFailure) {
  const std::string id = new_note();
  // The note has no pending chunks, so there is nothing to transcribe and only the leftover error
  // to clear.
  edit_state([&](MeetingState& s) {
    s.note_id = id;
    s.phase = P::error;
    s.error = NotetakerError::audio_cleanup_failed;
  });
  const std::uint64_t generation = state_copy().generation;
  auto retried = retry_notetaker_transcription("hub", coordinator_, id);
  ASSERT_TRUE(retried) << error_name(retried.error());
  EXPECT_EQ(retried->phase, P::idle);
  EXPECT_EQ(retried->error, std::nullopt);
  // An unchanged generation shows that no processing run was started just to clear the error.
  EXPECT_EQ(state_copy().generation, generation);
  EXPECT_EQ(events_->states().back(), *retried);

  // Another failure stays as it is.
  edit_state([](MeetingState& s) {
    s.phase = P::error;
    s.error = NotetakerError::speech_unavailable;
  });
  // The call still succeeds and answers the state as it is: a failure that is not about cleanup is
  // not wiped by a retry with nothing to do.
  auto other = retry_notetaker_transcription("hub", coordinator_, id);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->error, NotetakerError::speech_unavailable);
}

TEST_F(CommandsTest, RetryingPendingChunksProcessesThemAndReturnsToIdle) {
  const std::string id = new_note();
  for (int i = 0; i < 3; ++i) write_chunk(id, "retry-" + std::to_string(i), i * 1000);
  // Both counts are read before the retry, because its chunks are committed on another thread and
  // may be done by the time the call returns.
  const std::uint64_t generation = state_copy().generation;
  const std::size_t changes = events_->changed_count();
  auto retried = retry_notetaker_transcription("notetaker", coordinator_, id);
  ASSERT_TRUE(retried) << error_name(retried.error());
  // The answer comes back while the work goes on; the end is seen by waiting for idle. A new
  // generation sets this run apart from earlier ones.
  EXPECT_EQ(retried->phase, P::processing);
  EXPECT_EQ(retried->note_id, id);
  EXPECT_EQ(state_copy().generation, generation + 1);

  ASSERT_TRUE(wait_phase(P::idle)) << "phase " << phase_name(snapshot(c()).phase);
  EXPECT_EQ(note(id).pending_audio_chunks, 0u);
  EXPECT_EQ(note(id).segments.size(), 3u);
  EXPECT_EQ(events_->changed_count(), changes + 3) << "one per committed chunk, none for the retry";
  // Each commit removes the chunk's sidecar and WAV.
  EXPECT_TRUE(files().empty());

  // While the retry is under way nothing else may start.
  make_current(id, P::processing);
  // The phase was set by hand, as a real retry could finish before this call. The note has no
  // pending chunks left, so the refusal comes from the phase alone.
  auto busy = retry_notetaker_transcription("hub", coordinator_, id);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), NotetakerError::busy);
  release();
}

TEST_F(CommandsTest, ListingFindsNotesNewestFirst) {
  const std::string first = new_note();
  const std::string second = new_note();
  // The times are set by SQL because two notes made in quick succession could share one, and their
  // order would then prove nothing. The first note made gets the older time.
  exec("UPDATE notetaker_notes SET updated_at=1000, title='Budget' WHERE id='" + first + "'");
  exec("UPDATE notetaker_notes SET updated_at=2000 WHERE id='" + second + "'");
  auto all = list_notetaker_notes("hub", c(), "");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].id, second);
  EXPECT_EQ((*all)[1], note(first));
  // The search matches part of a title and ignores case: "bUDg" finds "Budget".
  auto found = list_notetaker_notes("hub", c(), "bUDg");
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].id, first);
}

TEST_F(CommandsTest, TheEditIsReadAsAnObjectOrAnArray) {
  // An object may leave out the optional fields and may carry unknown ones such as other. An array
  // goes by position, in the order id, revision, title, thoughts, summary, and needs all five,
  // with null for a field that is not sent.
  struct Case {
    const char* json;
    const char* failure;  // empty: reads
  } cases[] = {
      {R"({"id":"n","expected_revision":3,"title":"T","other":1})", ""},
      {R"(["n",3,"T",null,null])", ""},
      {R"({"id":"n","expected_revision":3,"title":"T","thoughts":null})", ""},
      {R"({"expected_revision":3})", "missing field `id`"},
      {R"({"id":"n"})", "missing field `expected_revision`"},
      {R"({"id":"n","expected_revision":"3"})", "invalid type: string \"3\", expected i64"},
      {R"({"id":"n","expected_revision":3,"title":5})",
       "invalid type: integer `5`, expected a string"},
      {R"(["n",3])", "invalid value: sequence, expected struct NotetakerNoteInput with 5 elements"},
      {R"("n")", "invalid type: string \"n\", expected struct NotetakerNoteInput"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.json);
    auto read = read_note_input(nlohmann::json::parse(k.json));
    // Tests the first character, so an empty text means the case must read. The cases that read
    // all describe the same edit and share the checks below.
    if (*k.failure) {
      ASSERT_FALSE(read);
      // The message is compared in full, so a change of its wording breaks the test.
      EXPECT_EQ(read.error(), k.failure);
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->id, "n");
    EXPECT_EQ(read->expected_revision, 3);
    EXPECT_EQ(read->title, "T");
    EXPECT_EQ(read->thoughts, std::nullopt);
    EXPECT_EQ(read->summary, std::nullopt);
  }
}

TEST_F(CommandsTest, RecordingBodiesPassTheStateMachinesAnswersOn) {
  // Nothing is recording, and pausing or stopping then is not an error: both succeed and leave the
  // phase at idle.
  auto paused = pause_notetaker_note("hub", c());
  ASSERT_TRUE(paused);
  EXPECT_EQ(*paused, snapshot(c()));
  EXPECT_EQ(paused->phase, P::idle);
  auto stopped = stop_notetaker_note("notetaker", c());
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->phase, P::idle);
  auto missing = start_notetaker_note("notetaker", coordinator_, "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), NotetakerError::not_found);
  // The stop on an idle note did not reach the capture service.
  EXPECT_EQ(capture_->stops, 0);
}

TEST_F(CommandsTest, TheSoundSettingsOpenThroughTheOpener) {
  auto opener = std::make_shared<platform::SimOpener>();
  platform::Platform facilities = platform::sim::make_platform().platform;
  facilities.opener = nullptr;
  // Holds facilities by reference, so the later calls use the opener that is put in after the
  // first one. It accepts only capture_failed, the one answer for all three ways of failing.
  auto failed = [&](const char* window) {
    auto answer = open_notetaker_audio_settings(window, facilities);
    return !answer && answer.error() == NotetakerError::capture_failed;
  };
  EXPECT_TRUE(failed("hub")) << "a run without an opener";
  facilities.opener = opener;
  ASSERT_TRUE(open_notetaker_audio_settings("notetaker", facilities));
  EXPECT_EQ(opener->opened(), std::vector<platform::SettingsPane>{platform::SettingsPane::sound});
  opener->fail_with(platform::SettingsFailure::nothing_to_open);
  EXPECT_TRUE(failed("hub")) << "a desktop without sound settings";
  opener->fail_with(platform::SettingsFailure::failed);
  EXPECT_TRUE(failed("notetaker")) << "sound settings that did not start";
  // Failed attempts are recorded too: one success and two failures make three, while the run
  // without an opener adds none.
  EXPECT_EQ(opener->opened().size(), 3u);
}

}  // namespace
}  // namespace corvane::notetaker
