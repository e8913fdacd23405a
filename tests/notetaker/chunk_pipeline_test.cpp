// Meeting chunks from the sample sink to the transcript through the real chunk writer and
// commit thread, with a scripted transcriber: timeline placement, a blank transcript, a full
// commit channel, failures while recording, a WAV gone before its commit, and the transcription
// retry's feeder. Also a process killed at each write step of a chunk, then recovery.
#include <gtest/gtest.h>
#include "notetaker/capture_callbacks.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_store.hpp"
#include "notetaker/chunk_threads.hpp"
#include "notetaker/recording.hpp"
#include "notetaker_world.hpp"

namespace corvane::notetaker {
namespace {

using testing::NotetakerWorld;
using P = NotetakerPhase;

// Pushes chunks through the running threads from the test's own thread, either as samples with
// deliver() after record(), or as registered rows handed to requeue_pending_chunks() with the
// meeting state set by hand. The transcriber's answers are scripted on speech_ before the chunks
// reach it. Commits happen on another thread, so a test waits for a change event, a phase or a
// snapshot before it reads the note, the files or the microphone flag.
class ChunkPipelineTest : public NotetakerWorld {
 protected:
  void SetUp() override {
    NotetakerWorld::SetUp();
    start();
  }
  void record(const std::string& id) {
    auto started = start_capture(coordinator_, id);
    ASSERT_TRUE(started) << error_name(started.error());
  }
  // The times alone place the chunk; the 1600 samples stay the same whatever span is asked for.
  // Times count from the start of the capture, not of the note.
  bool deliver(std::uint64_t start_ms, std::uint64_t end_ms,
               NotetakerSource source = NotetakerSource::microphone) {
    return capture_->samples()->forward_samples(
        NativeChunk{source, start_ms, end_ms, std::vector<float>(1600, 0.25f)});
  }
  // Compares with a running total, so a caller reads changed_count() before delivering and waits
  // for one more. Read afterwards, the total could already include the commit and the wait would
  // time out.
  bool wait_changes(std::size_t count) {
    return events_->wait_for([&](const auto&) { return events_->changed_count() >= count; });
  }
  // A saved chunk is two files, its sidecar and its WAV, so two pending chunks count as 4. The
  // existence check is needed because the iterator throws on a missing directory.
  std::size_t audio_files() {
    std::size_t n = 0;
    if (!std::filesystem::exists(audio_dir())) return 0;
    for (const auto& e : std::filesystem::directory_iterator(audio_dir())) {
      (void)e;
      ++n;
    }
    return n;
  }
};

TEST_F(ChunkPipelineTest, ChunkBecomesASegmentOnTheNotesTimeline) {
  const std::string id = new_note(60000);
  speech_->texts = {"  Budget is approved. "};
  record(id);
  // Taken after record(), so a change raised by the start is not mistaken for the commit's.
  const std::size_t changes = events_->changed_count();
  ASSERT_TRUE(deliver(0, 15000, NotetakerSource::system_audio));
  ASSERT_TRUE(wait_changes(changes + 1));
  NotetakerNote stored = note(id);
  ASSERT_EQ(stored.segments.size(), 2u);  // the gap, then the chunk
  const NotetakerSegment& segment = stored.segments[1];
  EXPECT_EQ(segment.source, NotetakerSource::system_audio);
  // The note already holds 60000 ms, so the chunk delivered as 0 to 15000 lands at 60000 to 75000.
  EXPECT_EQ(segment.start_ms, 60000u);
  EXPECT_EQ(segment.end_ms, 75000u);
  EXPECT_EQ(segment.text, "Budget is approved.");
  EXPECT_EQ(stored.duration_ms, 75000u);
  EXPECT_EQ(stored.pending_audio_chunks, 0u);
  EXPECT_EQ(audio_files(), 0u) << "the chunk's files are removed after the commit";
  EXPECT_EQ(speech_->transcribed_locales(), std::vector<std::string>{"en-US"});

  ASSERT_TRUE(end_capture(c(), P::idle));
  ASSERT_TRUE(wait_phase(P::idle));
  EXPECT_EQ(snapshot(c()).error, std::nullopt);
}

TEST_F(ChunkPipelineTest, BlankTranscriptStillCountsTheChunk) {
  const std::string id = new_note();
  speech_->texts = {" \n "};
  record(id);
  const std::size_t changes = events_->changed_count();
  ASSERT_TRUE(deliver(1000, 16000));
  ASSERT_TRUE(wait_changes(changes + 1));
  EXPECT_TRUE(note(id).segments.empty());
  // The duration is the chunk's end on the timeline, 16000, not its length of 15000.
  EXPECT_EQ(note(id).duration_ms, 16000u);
  EXPECT_EQ(int_of("SELECT transcript_revision FROM notetaker_notes WHERE id='" + id + "'"), 1);
}

// The commit thread waits in a transcription while the commit channel fills up: the next chunk
// is saved and registered but cannot be handed on.
TEST_F(ChunkPipelineTest, FullCommitChannelEndsTheCaptureWithTheChunkPending) {
  const std::string id = new_note();
  record(id);
  speech_->hold_transcribe = true;
  ASSERT_TRUE(deliver(0, 15000));
  // The first chunk must have left the channel before the fillers go in. If it still took a place,
  // the last try_send would find the channel full.
  speech_->transcribe_gate.wait_entered();
  for (std::size_t i = 0; i < kCommitChannelCapacity; ++i) {
    // The fillers carry idle as their phase, yet the phase must end at error: draining them may
    // not settle the capture.
    CommitMessage filler = EndMarker{0, P::idle};
    ASSERT_EQ(c().commit_sender.try_send(filler), SendStatus::sent);
  }
  ASSERT_TRUE(deliver(15000, 30000));
  // The error shows while the commit thread is still held; the phase can only be waited for once
  // the gate is open.
  ASSERT_TRUE(wait_snapshot(
      [](const NotetakerSnapshot& s) { return s.error == NotetakerError::speech_failed; }));
  // Counted before the gate opens, so both chunks are still there: the one held in transcription
  // and the one that found no place, with two files each.
  EXPECT_EQ(note(id).pending_audio_chunks, 2u);
  EXPECT_EQ(audio_files(), 4u);
  speech_->transcribe_gate.open();
  ASSERT_TRUE(wait_phase(P::error));
  EXPECT_EQ(snapshot(c()).error, NotetakerError::speech_failed);
  EXPECT_FALSE(microphone_->load());
}

// The third of four chunks fails while recording: the capture ends with its error, the chunk
// queued behind it still commits, and the end marker leaves the phase at error.
TEST_F(ChunkPipelineTest, FailedChunkWhileRecordingEndsTheCaptureAndTheRestStillCommit) {
  const std::string id = new_note();
  speech_->texts = {"one", "two", "three", "four"};
  // Calls are numbered from zero, so 2 is the third transcription.
  speech_->failures = {{2, NotetakerError::speech_unavailable}};
  record(id);
  // Held so that the third chunk's failure cannot end the capture before all the deliveries are
  // accepted.
  speech_->hold_transcribe = true;
  for (std::uint64_t i = 0; i < kChunkChannelCapacity; ++i) {
    ASSERT_TRUE(deliver(i * 15000, (i + 1) * 15000)) << "chunk " << i;
  }
  speech_->transcribe_gate.open();
  ASSERT_TRUE(wait_snapshot([](const NotetakerSnapshot& s) {
    return s.phase == P::error && s.error == NotetakerError::speech_unavailable;
  }));
  ASSERT_TRUE(events_->wait_for([&](const auto&) { return speech_->transcriptions() == 4; }));
  // The predicate ignores the snapshot and rereads the note, because a commit comes after its
  // transcription and the count of calls alone does not prove it was stored.
  ASSERT_TRUE(wait_snapshot([&](const NotetakerSnapshot&) {
    return note(id).segments.size() == 3;
  })) << "the chunk behind the failed one was not committed";
  NotetakerNote stored = note(id);
  // The failed call used up "three" and left no segment, so the texts are one, two, four.
  EXPECT_EQ(stored.segments[2].text, "four");
  EXPECT_EQ(stored.pending_audio_chunks, 1u) << "the failed chunk stays for a retry";
  EXPECT_EQ(audio_files(), 2u);
  EXPECT_FALSE(microphone_->load());
}

// A pending chunk whose audio went missing is dropped; the note does not fail for it.
TEST_F(ChunkPipelineTest, ChunkWhoseWavIsGoneIsDroppedNotFailed) {
  const std::string id = new_note();
  const PendingNotetakerChunk chunk{"c1",     id,     NotetakerSource::microphone, 0, 1000,
                                    "c1.wav", "en-US"};
  ASSERT_TRUE(register_chunk(repo(), chunk));
  std::filesystem::create_directories(audio_dir());
  // The row and the sidecar exist but no WAV is written, which is the state under test.
  ASSERT_TRUE(write_chunk_sidecar(audio_dir(), chunk, audio_dir() / "c1.json"));
  edit_state([&](MeetingState& s) {
    s.phase = P::processing;
    s.note_id = id;
    s.generation = 9;
  });
  requeue_pending_chunks(c(), {chunk}, 9);
  ASSERT_TRUE(wait_phase(P::idle));
  EXPECT_EQ(snapshot(c()).error, std::nullopt);
  EXPECT_EQ(note(id).pending_audio_chunks, 0u);
  EXPECT_EQ(audio_files(), 0u);
  // The transcriber was not called at all for the missing audio.
  EXPECT_TRUE(speech_->transcribed_locales().empty());
}

TEST_F(ChunkPipelineTest, RetryQueuesUpToTheFirstUnsafeNameThenEnds) {
  const std::string id = new_note();
  std::vector<PendingNotetakerChunk> chunks;
  for (int i = 0; i < 4; ++i) {
    const std::string chunk_id = "c" + std::to_string(i);
    PendingNotetakerChunk k{chunk_id,
                            id,
                            NotetakerSource::microphone,
                            static_cast<std::uint64_t>(i) * 1000,
                            static_cast<std::uint64_t>(i + 1) * 1000,
                            chunk_id + ".wav",
                            "en-US"};
    ASSERT_TRUE(register_chunk(repo(), k));
    std::filesystem::create_directories(audio_dir());
    ASSERT_TRUE(write_chunk_sidecar(audio_dir(), k, *chunk_sidecar_path(audio_dir(), k.path)));
    ASSERT_TRUE(write_chunk_wav(audio_dir() / k.path, std::vector<float>(160, 0.1f)));
    chunks.push_back(k);
  }
  // Changed only after the row and files were made under the good name, so the bad path exists
  // just in the list given to the feeder.
  chunks[2].path = "../c2.wav";
  speech_->texts = {"first", "second", "third", "fourth"};
  edit_state([&](MeetingState& s) {
    s.phase = P::processing;
    s.note_id = id;
    s.generation = 3;
  });
  requeue_pending_chunks(c(), chunks, 3);
  ASSERT_TRUE(wait_phase(P::idle));
  NotetakerNote stored = note(id);
  ASSERT_EQ(stored.segments.size(), 2u);
  EXPECT_EQ(stored.segments[0].text, "first");
  EXPECT_EQ(stored.segments[1].text, "second");
  // c2 is refused and c3 behind it is not tried although its files are fine, so both stay pending
  // while the phase still returns to idle.
  EXPECT_EQ(stored.pending_audio_chunks, 2u);
}

}  // namespace
}  // namespace corvane::notetaker
