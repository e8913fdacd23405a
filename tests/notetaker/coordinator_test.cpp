// The coordinator: its start-up clean-up of the previous run, the snapshot and its JSON byte
// for byte, the one-second ticker on the virtual clock, and the capture callbacks (the sample
// sink's refusals, the failure sink's job, the capture error table).
#include "notetaker/coordinator.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/json_writer.hpp"
#include "notetaker/capture_callbacks.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/commands.hpp"
#include "notetaker/recording.hpp"
#include "notetaker_world.hpp"

namespace corvane::notetaker {
namespace {

using testing::NotetakerWorld;
using P = NotetakerPhase;

class CoordinatorStartTest : public NotetakerWorld {
 public:  // the table's arrangements reach the helpers
  using AppDatabase::exec;
  using NotetakerWorld::new_note;
  PendingNotetakerChunk chunk_files(const std::string& note_id, const std::string& id) {
    const PendingNotetakerChunk chunk{id,          note_id, NotetakerSource::microphone, 0, 1000,
                                      id + ".wav", "en-US"};
    EXPECT_TRUE(
        write_chunk_sidecar(audio_dir(), chunk, *chunk_sidecar_path(audio_dir(), chunk.path)));
    EXPECT_TRUE(write_chunk_wav(audio_dir() / chunk.path, std::vector<float>(160, 0.25f)));
    return chunk;
  }
  // A committed chunk whose files cannot be removed (a directory where its WAV was): every
  // whole-directory pass answers "audio_cleanup_failed".
  void stuck_committed_chunk(const std::string& note_id) {
    const PendingNotetakerChunk chunk = chunk_files(note_id, "stuck");
    std::filesystem::remove(audio_dir() / chunk.path);
    std::filesystem::create_directory(audio_dir() / chunk.path);
    std::ofstream(audio_dir() / chunk.path / "inside") << "x";
    exec("INSERT INTO notetaker_committed_chunks VALUES('stuck','" + note_id + "')");
  }
};

TEST_F(CoordinatorStartTest, CleanDatabaseStartsIdle) {
  start();
  EXPECT_EQ(snapshot(c()),
            (NotetakerSnapshot{std::nullopt, P::idle, 0, false, false, std::nullopt}));
  EXPECT_EQ(state_copy().generation, 0u);
  EXPECT_TRUE(events_->states().empty());
}

TEST_F(CoordinatorStartTest, InterruptedSummariesFailAndPendingAudioSurfacesItsNote) {
  const std::string a = new_note(15000);
  const std::string b = new_note(30000);
  const std::string summarising = new_note();
  exec("UPDATE notetaker_notes SET summary_status='generating' WHERE id='" + summarising + "'");
  add_pending_chunk(a, "chunk-2", 2000);
  add_pending_chunk(b, "chunk-1", 1000);
  start();
  EXPECT_EQ(note(summarising).summary_status, NotetakerSummaryStatus::failed);
  EXPECT_EQ(snapshot(c()),
            (NotetakerSnapshot{b, P::error, 30000, false, false, NotetakerError::speech_failed}));
  // Nothing was queued: the rows stay pending.
  EXPECT_EQ(note(b).pending_audio_chunks, 1u);
  EXPECT_TRUE(events_->states().empty());
}

TEST_F(CoordinatorStartTest, DatabaseFailureAtStartIsPhaseErrorStorage) {
  repo().poison_for_test();
  start();
  EXPECT_EQ(snapshot(c()),
            (NotetakerSnapshot{std::nullopt, P::error, 0, false, false, NotetakerError::storage}));
}

// A chunk recovery that fails never keeps the note-taker from starting: it starts in phase error
// with the recovery's code, and with the note whose audio is left over where one can be told (a
// pending row first, else a leftover sidecar of a note that exists), whether the recovery runs
// within the start or after it.
TEST_F(CoordinatorStartTest, ARecoveryThatFailsShowsItsCodeWithTheNoteLeftOver) {
  struct Case {
    const char* left_over;
    // Answers the note expected current.
    std::function<std::optional<std::string>(CoordinatorStartTest&)> arrange;
  };
  const Case cases[] = {
      {"a pending row",
       [](CoordinatorStartTest& t) -> std::optional<std::string> {
         const std::string waiting = t.new_note(15000);
         t.chunk_files(waiting, "waiting");
         t.stuck_committed_chunk(t.new_note());
         return waiting;
       }},
      {"a sidecar of a note that exists",
       [](CoordinatorStartTest& t) -> std::optional<std::string> {
         const std::string stuck = t.new_note(4000);
         t.stuck_committed_chunk(stuck);
         return stuck;
       }},
      {"nothing of a note that exists",
       [](CoordinatorStartTest& t) -> std::optional<std::string> {
         const std::string gone = t.new_note();
         t.stuck_committed_chunk(gone);
         t.exec("DELETE FROM notetaker_notes WHERE id='" + gone + "'");
         return std::nullopt;
       }},
  };
  for (const ChunkRecovery recovery : {ChunkRecovery::at_start, ChunkRecovery::after_start}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.left_over) +
                   (recovery == ChunkRecovery::at_start ? ", at start" : ", after start"));
      std::filesystem::remove_all(audio_dir());
      std::filesystem::create_directories(audio_dir());
      exec(
          "DELETE FROM notetaker_chunks; DELETE FROM notetaker_committed_chunks; "
          "DELETE FROM notetaker_notes;");
      const std::optional<std::string> expected_note = k.arrange(*this);
      const std::uint64_t expected_elapsed = expected_note ? note(*expected_note).duration_ms : 0;
      const std::size_t states_before = events_->states().size();
      start(recovery);
      if (recovery == ChunkRecovery::after_start) {
        EXPECT_EQ(snapshot(c()).phase, P::idle) << "nothing is recovered before it is asked for";
        recover_previous_run(c());
      }
      const NotetakerSnapshot expected{
          expected_note, P::error, expected_elapsed,
          false,         false,    NotetakerError::audio_cleanup_failed};
      EXPECT_EQ(snapshot(c()), expected);
      const std::vector<NotetakerSnapshot> states = events_->states();
      if (recovery == ChunkRecovery::after_start) {
        ASSERT_EQ(states.size(), states_before + 1) << "the windows hear what was found";
        EXPECT_EQ(states.back(), expected);
      } else {
        EXPECT_EQ(states.size(), states_before) << "a start publishes nothing";
      }
      // A new recording still starts.
      const std::string fresh = new_note();
      auto started = start_capture(coordinator_, fresh);
      ASSERT_TRUE(started) << error_name(started.error());
      EXPECT_EQ(started->phase, P::recording);
      ASSERT_TRUE(end_capture(c(), P::idle));
      ASSERT_TRUE(wait_phase(P::idle));
    }
  }
}

// With the recovery after the start, nothing is touched until it runs: a capture start waits for
// it, and the commands that work on chunk files answer "busy". Once it has run, its note is shown
// and published, and the waiting start goes on.
TEST_F(CoordinatorStartTest, TheRecoveryAfterTheStartHoldsBackWhatWouldTouchTheChunkFiles) {
  const std::string waiting = new_note(15000);
  const PendingNotetakerChunk chunk = chunk_files(waiting, "c1");
  const std::string other = new_note();
  start(ChunkRecovery::after_start);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM notetaker_chunks"), 0);
  EXPECT_EQ(snapshot(c()).phase, P::idle);
  EXPECT_EQ(retry_notetaker_transcription("hub", coordinator_, waiting).error(),
            NotetakerError::busy);
  EXPECT_EQ(delete_notetaker_note("hub", c(), other).error(), NotetakerError::busy);
  EXPECT_EQ(discard_notetaker_audio("hub", c(), waiting).error(), NotetakerError::busy);
  EXPECT_EQ(note(other).id, other) << "the refused delete left the note";

  std::optional<NotetakerResult<NotetakerSnapshot>> started;
  std::thread starter([&] { started = start_capture(coordinator_, other); });
  recover_previous_run(c());
  starter.join();
  ASSERT_TRUE(started && *started) << "the start that waited went on";
  EXPECT_EQ((*started)->note_id, other);
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM notetaker_chunks WHERE id='c1'"), 1);
  const std::vector<NotetakerSnapshot> states = events_->states();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), (NotetakerSnapshot{waiting, P::error, 15000, false, false,
                                               NotetakerError::speech_failed}))
      << "the recovery's state goes out before the start's";
  ASSERT_TRUE(end_capture(c(), P::idle));
  ASSERT_TRUE(wait_phase(P::idle));
  recover_previous_run(c());
  EXPECT_EQ(snapshot(c()).note_id, other) << "a second call changes nothing";
  EXPECT_TRUE(std::filesystem::exists(audio_dir() / chunk.path));
}

// What a user chose while the recovery ran stays: its note is not put over another note.
TEST_F(CoordinatorStartTest, TheRecoveryAfterTheStartLeavesANoteChosenMeanwhile) {
  const std::string waiting = new_note();
  chunk_files(waiting, "c1");
  const std::string chosen = new_note();
  start(ChunkRecovery::after_start);
  ASSERT_TRUE(select_notetaker_note("notetaker", c(), chosen));
  const std::size_t states = events_->states().size();
  recover_previous_run(c());
  EXPECT_EQ(snapshot(c()), (NotetakerSnapshot{chosen, P::idle, 0, false, false, std::nullopt}));
  EXPECT_EQ(events_->states().size(), states);
  EXPECT_EQ(note(waiting).pending_audio_chunks, 1u) << "its audio still waits, shown when opened";
}

TEST(NotetakerSnapshotJson, ByteForByte) {
  struct Case {
    NotetakerSnapshot snapshot;
    const char* json;
  };
  const Case cases[] = {
      {{std::nullopt, P::idle, 0, false, false, std::nullopt},
       R"({"note_id":null,"phase":"idle","elapsed_ms":0,"microphone_active":false,)"
       R"("system_audio_active":false,"error":null})"},
      {{"0193f0a2-7b1c-7d3e-8f00-123456789abc", P::recording, 18446744073709551615u, true, true,
        std::nullopt},
       R"({"note_id":"0193f0a2-7b1c-7d3e-8f00-123456789abc","phase":"recording",)"
       R"("elapsed_ms":18446744073709551615,"microphone_active":true,"system_audio_active":true,)"
       R"("error":null})"},
      {{"n\"1", P::error, 61000, true, false, NotetakerError::speech_failed},
       R"({"note_id":"n\"1","phase":"error","elapsed_ms":61000,"microphone_active":true,)"
       R"("system_audio_active":false,"error":"speech_failed"})"},
      {{"n", P::processing, 5, false, false, std::nullopt},
       R"({"note_id":"n","phase":"processing","elapsed_ms":5,"microphone_active":false,)"
       R"("system_audio_active":false,"error":null})"},
  };
  for (const Case& k : cases) EXPECT_EQ(json::to_text(k.snapshot), k.json);
  const char* names[] = {"idle",   "starting",   "recording", "stopping",
                         "paused", "processing", "error"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(phase_name(static_cast<P>(i)), names[i]);
}

class CoordinatorTest : public NotetakerWorld {
 protected:
  void SetUp() override {
    NotetakerWorld::SetUp();
    start();
  }
  static std::vector<NotetakerSnapshot> recording_in(const std::vector<NotetakerSnapshot>& all) {
    std::vector<NotetakerSnapshot> out;
    for (const auto& s : all) {
      if (s.phase == P::recording) out.push_back(s);
    }
    return out;
  }
  std::vector<NotetakerSnapshot> recording_states() { return recording_in(events_->states()); }
};

// The ticker runs on the uptime clock: one state event per virtual second while recording,
// counting whole milliseconds from the capture's start plus the note's earlier length.
TEST_F(CoordinatorTest, TickerPublishesOncePerSecondWhileRecording) {
  const std::string id = new_note(60000);
  auto started = start_capture(coordinator_, id);
  ASSERT_TRUE(started);
  ASSERT_EQ(recording_states().size(), 1u);
  for (std::uint64_t second = 1; second <= 3; ++second) {
    clock_->advance_by(std::chrono::seconds(1));
    ASSERT_TRUE(events_->wait_for([&](const std::vector<NotetakerSnapshot>& all) {
      return recording_in(all).size() == second + 1;
    })) << "no tick for second "
        << second;
    EXPECT_EQ(recording_states().back().elapsed_ms, 60000 + second * 1000);
  }
  clock_->advance_by(std::chrono::milliseconds(400));
  EXPECT_EQ(snapshot(c()).elapsed_ms, 63400u);
  EXPECT_EQ(recording_states().size(), 4u);
}

// Nothing to publish, nothing to wait for: the ticker is off the clock while not recording, and a
// recording begun between two ticks gets its first one at the cadence's next second.
TEST_F(CoordinatorTest, TickerWaitsForTicksOnlyWhileRecording) {
  using namespace std::chrono_literals;
  const auto off_the_clock = [&] {
    return corvane::testing::eventually([&] { return !clock_->wait_until_passive_waiter(0ms); });
  };
  EXPECT_TRUE(off_the_clock()) << "the idle ticker waits for a tick";
  const std::string id = new_note(60000);
  clock_->advance_by(2500ms);
  ASSERT_TRUE(start_capture(coordinator_, id));
  ASSERT_TRUE(clock_->wait_until_passive_waiter(corvane::testing::kPatience))
      << "the recording ticker waits for no tick";
  clock_->advance_by(400ms);
  EXPECT_EQ(recording_states().size(), 1u) << "a tick before the cadence's next second";
  clock_->advance_by(100ms);
  ASSERT_TRUE(events_->wait_for([&](const std::vector<NotetakerSnapshot>& all) {
    return recording_in(all).size() == 2;
  })) << "no tick at the cadence's next second";
  EXPECT_EQ(recording_states().back().elapsed_ms, 60500u);

  ASSERT_TRUE(stop_or_dismiss(c()));
  clock_->advance_by(1s);
  EXPECT_TRUE(off_the_clock()) << "the ticker still waits for ticks after the recording";
  EXPECT_EQ(recording_states().size(), 2u);
}

TEST_F(CoordinatorTest, SampleSinkRefusesChunksOnceTheChunkChannelIsFull) {
  const std::string id = new_note(60000);
  // Hold the commit thread in its first state event, then fill the commit channel, so the writer
  // stops taking chunks and the sink meets a full chunk channel.
  events_->hold_states();
  ASSERT_TRUE(c().chunk_sender.send(EndMarker{99, P::idle}));
  events_->gate().wait_entered();
  for (std::size_t i = 0; i < kCommitChannelCapacity; ++i) {
    CommitMessage marker = EndMarker{99, P::idle};
    ASSERT_EQ(c().commit_sender.try_send(marker), SendStatus::sent);
  }
  ASSERT_TRUE(c().chunk_sender.send(EndMarker{99, P::idle}));  // the writer waits with this one
  const auto deadline = std::chrono::steady_clock::now() + corvane::testing::kPatience;
  while (c().chunk_sender.queued() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never took the marker";
    std::this_thread::yield();
  }

  auto sink = new_sample_sink(id, "en-US", coordinator_, 7, 60000);
  std::vector<bool> accepted;
  for (std::size_t i = 0; i < kChunkChannelCapacity + 2; ++i) {
    accepted.push_back(sink->forward_samples(
        NativeChunk{NotetakerSource::system_audio, 0, 15000, std::vector<float>(10, 0.5f)}));
  }
  EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, true, false, false}));
  events_->gate().open();
}

// The native capture may report into sinks that outlive the note-taker: they neither keep it
// alive nor act for it, whatever the capture reports.
TEST_F(CoordinatorTest, SinksOfAGoneCoordinatorRefuseAndDoNothing) {
  const std::string id = new_note();
  ASSERT_TRUE(start_capture(coordinator_, id));
  auto sink = capture_->samples();
  auto failure = capture_->failure();
  ASSERT_TRUE(sink && failure);
  const std::weak_ptr<NotetakerCoordinator> gone = coordinator_;
  coordinator_.reset();
  ASSERT_TRUE(corvane::testing::eventually([&] { return gone.expired(); }))
      << "the capture's sinks keep the note-taker alive";
  const int stops = capture_->stops;
  const std::size_t states = events_->states().size();
  EXPECT_FALSE(sink->forward_samples(NativeChunk{NotetakerSource::microphone, 0, 10, {0.1f}}));
  for (const std::int32_t code : {0, 1, 5, 7, -1, 99}) {
    SCOPED_TRACE(code);
    failure->on_capture_failure(code);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(capture_->stops, stops) << "a failure of a gone note-taker stopped a capture";
    EXPECT_EQ(events_->states().size(), states) << "a failure of a gone note-taker was published";
  }
}

TEST_F(CoordinatorTest, FailureSinkEndsTheCurrentCaptureOnAThreadOfItsOwn) {
  const std::string id = new_note();
  ASSERT_TRUE(start_capture(coordinator_, id));
  capture_->failure()->on_capture_failure(1);
  ASSERT_TRUE(wait_phase(P::error));
  EXPECT_EQ(snapshot(c()).error, NotetakerError::microphone_denied);
  EXPECT_FALSE(microphone_->load());
  EXPECT_EQ(capture_->stops, 1);
}

TEST(CaptureErrorCode, Table) {
  const std::pair<std::int32_t, NotetakerError> table[] = {
      {0, NotetakerError::system_audio_denied},
      {1, NotetakerError::microphone_denied},
      {2, NotetakerError::device_unavailable},
      {3, NotetakerError::microphone_unavailable},
      {4, NotetakerError::system_audio_unavailable},
      {5, NotetakerError::capture_failed},
      {6, NotetakerError::busy},
      {7, NotetakerError::storage},
      {8, NotetakerError::capture_failed},
      {-1, NotetakerError::capture_failed},
  };
  for (const auto& [code, error] : table) EXPECT_EQ(capture_error_code(code), error) << code;
}

}  // namespace
}  // namespace corvane::notetaker
