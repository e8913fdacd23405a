// The recording state machine on scripted services: the transition table, starts and their
// refusals, a stop that overtakes the locale preparation, pause then stop, a native stop that
// fails with the capture still live, failure reports of older captures, note selection and the
// wait for the note-taker to come to rest.
#include "notetaker/recording.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "notetaker/capture_callbacks.hpp"
#include "notetaker_world.hpp"
#include "settings/store.hpp"

namespace corvane::notetaker {
namespace {

using testing::NotetakerWorld;
using P = NotetakerPhase;

// A stop answers phase stopping, or already the phase its end marker leads to when the commit
// thread was quicker than the answer.
bool stopping_or(P answered, P after_marker) {
  // Drives the recording operations on a coordinator with scripted capture, speech, events and
  // clock, and checks the answer, the snapshot, the published states and the stored note. Tests
  // start a capture or put a state in place by hand, call an operation, and then mostly wait for
  // the phase, since an end marker is applied on the commit thread. Two things tie the steps
  // together: the microphone_ flag, which stays set for as long as a capture holds the microphone,
  // and the generation number, which tells the current capture's reports from older ones.
  return answered == P::stopping || answered == after_marker;
}

class RecordingTest : public NotetakerWorld {
 protected:
  void SetUp() override {
    NotetakerWorld::SetUp();
    // Recovery runs with its default, at_start, so pending chunks that a test inserts later come
    // after it.
    start();
  }
  // Records note `id` until the returned snapshot says recording.
  void record(const std::string& id) {
    // A failed ASSERT leaves only this helper: the test is marked as failed, but the caller runs
    // on.
    auto started = start_capture(coordinator_, id);
    ASSERT_TRUE(started) << error_name(started.error());
    ASSERT_EQ(started->phase, P::recording);
  }
  std::uint64_t generation() { return state_copy().generation; }
};

// One row per phase before, one column per operation, as the state machine's table gives them.
// "same" answers the snapshot unchanged; the second phase is where the capture's end marker
// takes it.
TEST_F(RecordingTest, TransitionTable) {
  // The trace prints the operation as its number in this order, so "op 3" is stop and "op 6" is
  // select_other.
  enum class Op { start_this, start_other, pause, stop, failure_end, end_marker, select_other };
  enum class Answer { ok, busy, same };
  struct Case {
    P before;
    // Whether a capture holds the microphone before the call. It sets the shared flag, the
    // scripted capture's liveness and the state's claim together.
    bool claim;
    Op op;
    Answer answer;
    P now;    // right after the call
    P later;  // once the end marker has passed the commit thread
  };
  // The claim decides rows that share a phase: a stop in error with a claim goes through stopping
  // to idle, while without one it answers the same snapshot. In busy and same rows both phases
  // equal the one before, so the wait at the end also shows that nothing moved.
  const Case cases[] = {
      {P::idle, false, Op::start_this, Answer::ok, P::recording, P::recording},
      {P::idle, false, Op::start_other, Answer::ok, P::recording, P::recording},
      {P::idle, false, Op::pause, Answer::same, P::idle, P::idle},
      {P::idle, false, Op::stop, Answer::same, P::idle, P::idle},
      {P::idle, false, Op::failure_end, Answer::same, P::idle, P::idle},
      {P::idle, false, Op::select_other, Answer::ok, P::idle, P::idle},
      {P::starting, true, Op::start_this, Answer::busy, P::starting, P::starting},
      {P::starting, true, Op::start_other, Answer::busy, P::starting, P::starting},
      {P::starting, true, Op::pause, Answer::ok, P::stopping, P::paused},
      {P::starting, true, Op::stop, Answer::ok, P::stopping, P::idle},
      {P::starting, true, Op::failure_end, Answer::ok, P::stopping, P::error},
      {P::starting, true, Op::select_other, Answer::busy, P::starting, P::starting},
      {P::recording, true, Op::start_this, Answer::busy, P::recording, P::recording},
      {P::recording, true, Op::start_other, Answer::busy, P::recording, P::recording},
      {P::recording, true, Op::pause, Answer::ok, P::stopping, P::paused},
      {P::recording, true, Op::stop, Answer::ok, P::stopping, P::idle},
      {P::recording, true, Op::failure_end, Answer::ok, P::stopping, P::error},
      {P::recording, true, Op::select_other, Answer::busy, P::recording, P::recording},
      {P::stopping, false, Op::start_this, Answer::busy, P::stopping, P::stopping},
      {P::stopping, false, Op::start_other, Answer::busy, P::stopping, P::stopping},
      {P::stopping, false, Op::pause, Answer::same, P::stopping, P::stopping},
      {P::stopping, false, Op::stop, Answer::same, P::stopping, P::stopping},
      {P::stopping, false, Op::failure_end, Answer::same, P::stopping, P::stopping},
      {P::stopping, false, Op::end_marker, Answer::ok, P::idle, P::idle},
      {P::stopping, false, Op::select_other, Answer::busy, P::stopping, P::stopping},
      {P::paused, false, Op::start_this, Answer::ok, P::recording, P::recording},
      {P::paused, false, Op::start_other, Answer::busy, P::paused, P::paused},
      {P::paused, false, Op::pause, Answer::same, P::paused, P::paused},
      {P::paused, false, Op::stop, Answer::ok, P::idle, P::idle},
      {P::paused, false, Op::failure_end, Answer::same, P::paused, P::paused},
      {P::paused, false, Op::select_other, Answer::busy, P::paused, P::paused},
      {P::processing, false, Op::start_this, Answer::busy, P::processing, P::processing},
      {P::processing, false, Op::start_other, Answer::busy, P::processing, P::processing},
      {P::processing, false, Op::pause, Answer::same, P::processing, P::processing},
      {P::processing, false, Op::stop, Answer::same, P::processing, P::processing},
      {P::processing, false, Op::failure_end, Answer::same, P::processing, P::processing},
      {P::processing, false, Op::end_marker, Answer::ok, P::idle, P::idle},
      {P::processing, false, Op::select_other, Answer::busy, P::processing, P::processing},
      {P::error, true, Op::start_this, Answer::busy, P::error, P::error},
      {P::error, true, Op::start_other, Answer::busy, P::error, P::error},
      {P::error, true, Op::pause, Answer::ok, P::stopping, P::paused},
      {P::error, true, Op::stop, Answer::ok, P::stopping, P::idle},
      {P::error, true, Op::failure_end, Answer::ok, P::stopping, P::error},
      {P::error, true, Op::select_other, Answer::busy, P::error, P::error},
      {P::error, false, Op::start_this, Answer::ok, P::recording, P::recording},
      {P::error, false, Op::start_other, Answer::ok, P::recording, P::recording},
      {P::error, false, Op::pause, Answer::same, P::error, P::error},
      {P::error, false, Op::stop, Answer::same, P::error, P::error},
      {P::error, false, Op::failure_end, Answer::same, P::error, P::error},
      {P::error, false, Op::select_other, Answer::ok, P::idle, P::idle},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(phase_name(k.before)) + (k.claim ? "+claim" : "") + " op " +
                 std::to_string(static_cast<int>(k.op)));
    const std::string current = new_note();
    const std::string other = new_note();
    // Each row gets a number above the last one, so an end marker left over from an earlier row's
    // capture no longer matches and cannot move this row's phase.
    const std::uint64_t g = generation() + 1;
    microphone_->store(k.claim);
    capture_->live = k.claim;
    // The state is written under its lock because the coordinator's own threads read it too.
    edit_state([&](MeetingState& s) {
      s.note_id = current;
      s.phase = k.before;
      s.error.reset();
      s.generation = g;
      s.capture_claim = k.claim ? microphone_ : nullptr;
      s.started_at.reset();
      // Elapsed time counts from here on the virtual clock, which this test never moves, so the
      // snapshots before and after a refused call can be compared whole.
      if (k.before == P::recording) s.started_at = clock_->now();
    });
    const NotetakerSnapshot before = snapshot(c());

    // Every operation below replaces this first value.
    NotetakerResult<NotetakerSnapshot> answer = snapshot(c());
    switch (k.op) {
      case Op::start_this:
        answer = start_capture(coordinator_, current);
        break;
      case Op::start_other:
        answer = start_capture(coordinator_, other);
        break;
      case Op::pause:
        answer = end_capture(c(), P::paused);
        break;
      case Op::stop:
        answer = end_capture(c(), P::idle);
        break;
      case Op::failure_end:
        // Passing g makes this a report about the current capture; with an older number it would
        // change nothing, whatever the phase.
        answer = end_capture(c(), P::error, NotetakerError::capture_failed, g);
        break;
      case Op::end_marker:
        // Applied on the test's own thread, without the commit thread, so the snapshot taken right
        // after it already shows the result.
        apply_end_marker(c(), EndMarker{g, P::idle});
        answer = snapshot(c());
        break;
      case Op::select_other: {
        // Selecting answers a note and not a snapshot, so success is turned into the current
        // snapshot and a refusal keeps its error code.
        auto selected = select_note(c(), other);
        if (selected) {
          answer = snapshot(c());
        } else {
          answer = unexpected(selected.error());
        }
        break;
      }
    }
    switch (k.answer) {
      case Answer::busy:
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), NotetakerError::busy);
        // A refusal must also leave the state untouched, not merely answer with an error.
        EXPECT_EQ(snapshot(c()), before);
        break;
      case Answer::same:
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, before);
        EXPECT_EQ(snapshot(c()), before);
        break;
      case Answer::ok:
        ASSERT_TRUE(answer) << error_name(answer.error());
        // The end marker may already have passed when the answer was taken.
        EXPECT_TRUE(answer->phase == k.now || answer->phase == k.later)
            << phase_name(answer->phase);
        break;
    }
    EXPECT_TRUE(wait_phase(k.later)) << "phase " << phase_name(snapshot(c()).phase);
    // Leave nothing running for the next row.
    if (snapshot(c()).phase == P::recording) {
      // A row that really started a capture has to end it and see its marker through, or the next
      // row's hand-made state would meet a live recording.
      ASSERT_TRUE(end_capture(c(), P::idle));
      ASSERT_TRUE(wait_phase(P::idle));
    }
    // Refused rows keep the claim and phase they were given, so these are taken back by hand.
    microphone_->store(false);
    edit_state([](MeetingState& s) {
      s.capture_claim = nullptr;
      s.phase = P::idle;
    });
  }
}

TEST_F(RecordingTest, StartRecordsANewNoteWithoutAGap) {
  const std::string id = new_note();
  // Saved before the start, which takes its locale and its input device from the settings.
  ASSERT_TRUE(settings::save_app_settings(repo(), [] {
    settings::AppSettings s;
    s.language = settings::LanguageChoice::specific("de-DE");
    s.saved_languages = {"en-US", "de-DE"};
    s.input_device_id = "CoreAudio:usb-mic";
    return s;
  }()));
  auto started = start_capture(coordinator_, id);
  ASSERT_TRUE(started);
  // The elapsed time is exactly 0 because the note has no earlier length and the clock has not
  // moved.
  EXPECT_EQ(*started, (NotetakerSnapshot{id, P::recording, 0, true, true, std::nullopt}));
  EXPECT_EQ(speech_->locales(), std::vector<std::string>{"de-DE"});
  EXPECT_EQ(capture_->device(), std::optional<std::string>("CoreAudio:usb-mic"));
  EXPECT_TRUE(microphone_->load());
  NotetakerNote stored = note(id);
  EXPECT_EQ(stored.locale, "de-DE");
  // A note of length 0 gets no gap segment; the next test shows the one that a note with earlier
  // audio gets.
  EXPECT_TRUE(stored.segments.empty());
  EXPECT_EQ(stored.summary_status, NotetakerSummaryStatus::none);
  EXPECT_TRUE(std::filesystem::is_directory(audio_dir()));
  // Only the owner may enter the audio directory: the mask keeps the nine permission bits, and a
  // bit for group or others would fail the comparison.
  EXPECT_EQ(std::filesystem::status(audio_dir()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  std::vector<NotetakerPhase> phases;
  for (const auto& s : events_->states()) phases.push_back(s.phase);
  EXPECT_EQ(phases, (std::vector<P>{P::starting, P::recording}));
  EXPECT_EQ(events_->changed_ids(), std::vector<std::string>{id});
}

TEST_F(RecordingTest, ResumingANoteMarksTheGapAndTheSummaryStale) {
  // The length is written straight into the row, so the note looks recorded before although it has
  // no segments.
  const std::string id = new_note(90000);
  // Without a summary there would be nothing to go stale: the new note in the test above stays at
  // none.
  exec("UPDATE notetaker_notes SET summary='Highlights' WHERE id='" + id + "'");
  record(id);
  NotetakerNote stored = note(id);
  ASSERT_EQ(stored.segments.size(), 1u);
  EXPECT_EQ(stored.segments[0].source, NotetakerSource::gap);
  // The gap has no length of its own. It starts and ends at 90000 ms, the point where the old
  // audio stops and the new begins.
  EXPECT_EQ(stored.segments[0].start_ms, 90000u);
  EXPECT_EQ(stored.segments[0].end_ms, 90000u);
  EXPECT_EQ(stored.summary_status, NotetakerSummaryStatus::stale);
  EXPECT_EQ(state_copy().base_elapsed_ms, 90000u);

  // The earlier length is the base and the clock adds to it: 90000 + 2500 = 92500 ms.
  clock_->advance_by(std::chrono::milliseconds(2500));
  EXPECT_EQ(snapshot(c()).elapsed_ms, 92500u);
  auto stopped = end_capture(c(), P::idle);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->elapsed_ms, 92500u);
  // No wait for the end marker is needed here, as the length is stored by the time the stop
  // answers.
  EXPECT_EQ(note(id).duration_ms, 92500u);
}

// The starting phase shows the started note's length, never the length of the note current
// before.
TEST_F(RecordingTest, StartingShowsTheNewNotesElapsedTime) {
  const std::string earlier = new_note(5000);
  const std::string fresh = new_note(0);
  const std::string resumed = new_note(7000);
  ASSERT_TRUE(select_note(c(), earlier));
  ASSERT_EQ(snapshot(c()).elapsed_ms, 5000u);
  // The order matters: fresh follows the selected note of 5000 ms and must show 0, then resumed
  // follows fresh and must show 7000. A length carried over from the note before would fail either
  // round.
  for (const auto& [id, elapsed] : {std::pair{fresh, 0u}, std::pair{resumed, 7000u}}) {
    record(id);
    std::vector<NotetakerSnapshot> starting;
    for (const auto& s : events_->states()) {
      // The recorded events pile up over both rounds, so the note id picks out this round's state.
      if (s.phase == P::starting && s.note_id == id) starting.push_back(s);
    }
    ASSERT_EQ(starting.size(), 1u);
    EXPECT_EQ(starting[0].elapsed_ms, elapsed);
    ASSERT_TRUE(end_capture(c(), P::idle));
    // A start during stopping is refused as busy, so the next round has to wait for idle.
    ASSERT_TRUE(wait_phase(P::idle));
  }
}

TEST_F(RecordingTest, RefusedStartsChangeNothing) {
  const std::string id = new_note();
  const NotetakerSnapshot before = snapshot(c());

  microphone_->store(true);  // a dictation records
  EXPECT_EQ(start_capture(coordinator_, id).error(), NotetakerError::busy);
  // The flag belongs to the other recorder here, and a refused start must not clear it.
  EXPECT_TRUE(microphone_->load());
  microphone_->store(false);

  const std::string waiting = new_note();
  // Audio that still waits for its transcription blocks a new recording of the note, and the
  // refusal comes before the microphone is claimed.
  add_pending_chunk(waiting, "c1");
  EXPECT_EQ(start_capture(coordinator_, waiting).error(), NotetakerError::speech_failed);
  EXPECT_FALSE(microphone_->load());

  EXPECT_EQ(start_capture(coordinator_, "no-such-note").error(), NotetakerError::not_found);

  EXPECT_EQ(snapshot(c()), before);
  EXPECT_FALSE(microphone_->load());
  // Not even a starting state went out, and the locale preparation was never reached.
  EXPECT_TRUE(events_->states().empty());
  EXPECT_EQ(speech_->locales().size(), 0u);

  // A poisoned operation lock is reported as busy, through the same result as the other refusals.
  c().operation_lock.poison();
  EXPECT_EQ(start_capture(coordinator_, id).error(), NotetakerError::busy);
}

TEST_F(RecordingTest, FailedStartsEndInErrorAndGiveTheMicrophoneBack) {
  struct Case {
    const char* what;
    NotetakerError expected;
    std::function<void()> arrange;
    // Whether the capture is still live after the failed start. If so, the claim must be kept, or
    // another recorder could take a microphone that is in use.
    bool live_after;
  };
  const Case cases[] = {
      {"locale", NotetakerError::speech_unavailable,
       [&] { speech_->prepare_answer = unexpected(NotetakerError::speech_unavailable); }, false},
      {"native start", NotetakerError::microphone_denied,
       [&] { capture_->start_answers.push_back(unexpected(NotetakerError::microphone_denied)); },
       false},
      {"native start leaving the capture live", NotetakerError::capture_failed,
       [&] {
         // This answer is used up by one start, while the flag below makes is_live() stay true
         // although that start failed.
         capture_->start_answers.push_back(unexpected(NotetakerError::capture_failed));
         capture_->live_after_failed_start = true;
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The locale answer stays until it is replaced, unlike the queued start answers, so the first
    // row's failure would otherwise spoil the others.
    speech_->prepare_answer = {};
    capture_->live_after_failed_start = false;
    k.arrange();
    // The row before leaves the phase at error without a claim, or at idle, and a start is
    // accepted from both.
    const std::string id = new_note();
    auto started = start_capture(coordinator_, id);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), k.expected);
    const NotetakerSnapshot now = snapshot(c());
    EXPECT_EQ(now.phase, P::error);
    EXPECT_EQ(now.error, k.expected);
    // The snapshot, the shared flag and the state's claim must agree on who holds the microphone.
    EXPECT_EQ(now.microphone_active, k.live_after);
    EXPECT_EQ(microphone_->load(), k.live_after);
    EXPECT_EQ(static_cast<bool>(state_copy().capture_claim), k.live_after);
    if (k.live_after) {
      // The next stop ends the live capture and gives the microphone back.
      ASSERT_TRUE(end_capture(c(), P::idle));
      ASSERT_TRUE(wait_phase(P::idle));
      EXPECT_FALSE(microphone_->load());
    }
  }
}

TEST_F(RecordingTest, StorageFailureDuringTheStartIsAbandoned) {
  const std::string id = new_note();
  // Only the parent is made, so that the file below can take the directory's own name and the
  // start cannot create it.
  std::filesystem::create_directories(audio_dir().parent_path());
  {
    std::ofstream blocker(audio_dir());  // a file where the directory should be
  }
  EXPECT_EQ(start_capture(coordinator_, id).error(), NotetakerError::storage);
  EXPECT_EQ(snapshot(c()).phase, P::error);
  EXPECT_EQ(snapshot(c()).error, NotetakerError::storage);
  EXPECT_FALSE(microphone_->load());
  // The directory is needed before the native start, so no capture was opened that would have to
  // be stopped.
  EXPECT_EQ(capture_->starts, 0);
}

TEST_F(RecordingTest, StopDuringLocalePreparationOvertakesTheStart) {
  const std::string id = new_note(4000);
  speech_->hold_prepare = true;
  // The start runs on a second thread because it blocks in prepare_locale until the gate opens.
  auto starting = std::async(std::launch::async, [&] { return start_capture(coordinator_, id); });
  // From here on the start is known to be inside the preparation, so the stop cannot come too
  // early.
  speech_->gate.wait_entered();
  // The gate opens only after this call has answered: a stop that waited for the start to finish
  // would hang the test.
  auto stopped = end_capture(c(), P::idle);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopping_or(stopped->phase, P::idle)) << phase_name(stopped->phase);
  // Nothing was recorded, so the length stays at the note's earlier 4000 ms.
  EXPECT_EQ(stopped->elapsed_ms, 4000u);
  speech_->gate.open();
  auto started = starting.get();
  ASSERT_FALSE(started);
  // After the preparation the start finds itself overtaken. It answers busy and gives up before
  // the native start, which the count of 0 below confirms.
  EXPECT_EQ(started.error(), NotetakerError::busy);
  EXPECT_TRUE(wait_phase(P::idle));
  EXPECT_FALSE(microphone_->load());
  EXPECT_EQ(capture_->starts, 0);
  EXPECT_EQ(note(id).duration_ms, 4000u);
}

TEST_F(RecordingTest, PauseThenStopEndsAtOnceWithoutASecondStop) {
  const std::string id = new_note();
  record(id);
  clock_->advance_by(std::chrono::seconds(3));
  auto paused = end_capture(c(), P::paused);
  ASSERT_TRUE(paused);
  EXPECT_TRUE(stopping_or(paused->phase, P::paused)) << phase_name(paused->phase);
  // Waits for the published pause, not only the coordinator's own phase: the commit thread
  // publishes it, and the stop below must not overtake it.
  ASSERT_TRUE(events_->wait_for([](const std::vector<NotetakerSnapshot>& all) {
    return !all.empty() && all.back().phase == P::paused;
  })) << "the pause was never published last";
  // A pause gives the microphone back, so other recorders can use it until the note is resumed.
  EXPECT_FALSE(microphone_->load());
  EXPECT_EQ(snapshot(c()).elapsed_ms, 3000u);

  // Only the paused note may resume.
  EXPECT_EQ(start_capture(coordinator_, new_note()).error(), NotetakerError::busy);

  auto stopped = end_capture(c(), P::idle);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->phase, P::idle);
  // The one native stop was the pause's. Stopping a paused note only changes the phase, so no end
  // marker is awaited either.
  EXPECT_EQ(capture_->stops, 1);
  // The ticker's seconds and the order of two threads' publications vary; the path does not.
  std::vector<NotetakerPhase> phases;
  for (const auto& s : events_->states()) phases.push_back(s.phase);
  const std::vector<P> path = {P::starting, P::recording, P::stopping, P::paused, P::idle};
  auto at = phases.begin();
  for (P step : path) {
    // Each search goes on from the last match, so repeated or extra states in between are allowed,
    // but the steps must appear in this order.
    at = std::find(at, phases.end(), step);
    ASSERT_NE(at, phases.end()) << "no " << phase_name(step) << " in order";
  }
  EXPECT_EQ(phases.back(), P::idle);
}

TEST_F(RecordingTest, FailedNativeStopWithTheCaptureLiveIsRetried) {
  const std::string id = new_note();
  record(id);
  // Keeps is_live() true after each failing stop. The two queued answers serve the first two
  // stops; the third finds the queue empty, succeeds and ends the capture.
  capture_->live_after_failed_stop = true;
  capture_->stop_answers = {unexpected(NotetakerError::microphone_unavailable),
                            unexpected(NotetakerError::system_audio_unavailable)};

  auto first = end_capture(c(), P::idle);
  // The stop answers an error because the capture goes on. Where a failed stop does end the
  // capture, as in the next test, the call succeeds and the error comes with the phase.
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), NotetakerError::microphone_unavailable);
  EXPECT_EQ(snapshot(c()).phase, P::error);
  EXPECT_EQ(snapshot(c()).error, NotetakerError::microphone_unavailable);
  EXPECT_TRUE(microphone_->load());
  // The length is not stored while the capture is still live, since it can still grow.
  EXPECT_EQ(note(id).duration_ms, 0u);
  EXPECT_EQ(start_capture(coordinator_, id).error(), NotetakerError::busy);

  // The failed stop is handed back at once; there is no rest to wait for while the capture is
  // live.
  EXPECT_EQ(stop_and_wait_idle(c()).error(), NotetakerError::system_audio_unavailable);
  EXPECT_TRUE(microphone_->load());

  clock_->advance_by(std::chrono::seconds(2));
  auto third = end_capture(c(), P::idle);
  ASSERT_TRUE(third);
  EXPECT_TRUE(stopping_or(third->phase, P::idle)) << phase_name(third->phase);
  ASSERT_TRUE(wait_phase(P::idle));
  EXPECT_FALSE(microphone_->load());
  EXPECT_EQ(snapshot(c()).error, std::nullopt);
  // The recording counted on through both failed stops: the clock moved 2 s after them, which
  // gives 2000 ms.
  EXPECT_EQ(note(id).duration_ms, 2000u);
  EXPECT_EQ(capture_->stops, 3);
}

TEST_F(RecordingTest, FailedStopThatEndsTheCaptureEndsInError) {
  record(new_note());
  // live_after_failed_stop is off here, so the capture is gone even though its stop failed, and
  // the microphone must be given back.
  capture_->stop_answers = {unexpected(NotetakerError::capture_failed)};
  auto stopped = end_capture(c(), P::idle);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopping_or(stopped->phase, P::error)) << phase_name(stopped->phase);
  ASSERT_TRUE(wait_phase(P::error));
  EXPECT_EQ(snapshot(c()).error, NotetakerError::capture_failed);
  EXPECT_FALSE(microphone_->load());
}

// The bar's Stop ends a capture as any stop does; where none is live it takes a shown error away
// (the bar's "Needs attention" goes), and the note stays current with its audio still pending.
TEST_F(RecordingTest, TheBarsStopTakesAnErrorAwayOnceNothingRecords) {
  struct Case {
    // Phase and claim before the stop, and the phase it must lead to. Processing is left alone, as
    // its work has yet to finish.
    P before;
    bool claim;
    P after;
  };
  const Case cases[] = {
      {P::error, false, P::idle},
      {P::error, true, P::idle},
      {P::idle, false, P::idle},
      {P::paused, false, P::idle},
      {P::processing, false, P::processing},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(phase_name(k.before)) + (k.claim ? "+claim" : ""));
    const std::string id = new_note();
    // The chunk id is built from the note id to keep it distinct in each row.
    add_pending_chunk(id, "waiting-" + id);
    microphone_->store(k.claim);
    capture_->live = k.claim;
    edit_state([&](MeetingState& s) {
      s.note_id = id;
      s.phase = k.before;
      // Only the error rows carry an error, as a phase of idle, paused or processing would not
      // show one.
      s.error = k.before == P::error ? std::optional(NotetakerError::speech_failed) : std::nullopt;
      s.capture_claim = k.claim ? microphone_ : nullptr;
    });
    auto stopped = stop_or_dismiss(c());
    ASSERT_TRUE(stopped) << error_name(stopped.error());
    EXPECT_TRUE(wait_phase(k.after)) << "phase " << phase_name(snapshot(c()).phase);
    const NotetakerSnapshot now = snapshot(c());
    EXPECT_EQ(now.note_id, id);
    if (k.after == P::idle) {
      EXPECT_EQ(now.error, std::nullopt);
    }
    // The change is published after it is made: the bar hears of it a moment later.
    if (k.before != k.after) {
      // Comparing the last published state with the whole snapshot catches a change that was made
      // but published with old fields.
      EXPECT_TRUE(events_->wait_for([&](const std::vector<NotetakerSnapshot>& states) {
        return !states.empty() && states.back() == now;
      })) << "the bar never heard of it";
    }
    EXPECT_FALSE(microphone_->load());
    // Taking the error away neither drops the waiting chunk nor transcribes it.
    EXPECT_EQ(note(id).pending_audio_chunks, 1u);
    edit_state([](MeetingState& s) { s.phase = P::idle; });
  }
}

TEST_F(RecordingTest, OlderGenerationsChangeNothing) {
  const std::string id = new_note();
  record(id);
  const std::uint64_t g = generation();
  const NotetakerSnapshot before = snapshot(c());

  // Three ways in which a failure can arrive, each with the number of the capture before: none may
  // end the current recording.
  fail_capture_job(c(), g - 1, 5);
  writer_failure_job(c(), g - 1, NotetakerError::storage);
  auto reported = end_capture(c(), P::error, NotetakerError::capture_failed, g - 1);
  ASSERT_TRUE(reported);
  EXPECT_EQ(*reported, before);
  // Counted just before the marker, so that its single publication can be told from those of the
  // start.
  const std::size_t seen = events_->states().size();
  apply_end_marker(c(), EndMarker{g - 1, P::idle});
  EXPECT_EQ(snapshot(c()), before);
  EXPECT_EQ(events_->states().size(), seen + 1);  // the marker still publishes
  EXPECT_EQ(capture_->stops, 0);

  // The current generation's failure ends the capture with the mapped code.
  fail_capture_job(c(), g, 4);
  // The report does not answer with the outcome, so the phase is awaited; code 4 must come out as
  // system_audio_unavailable.
  ASSERT_TRUE(wait_phase(P::error));
  EXPECT_EQ(snapshot(c()).error, NotetakerError::system_audio_unavailable);
}

TEST_F(RecordingTest, FailureReportOnAPausedOrStoppingCaptureLeavesThePhase) {
  record(new_note());
  const std::uint64_t g = generation();
  ASSERT_TRUE(end_capture(c(), P::paused));
  ASSERT_TRUE(wait_phase(P::paused));
  // This report comes late, with the number of the capture that has just been paused. It must not
  // turn a finished pause into an error.
  fail_capture_job(c(), g, 5);
  EXPECT_EQ(snapshot(c()).phase, P::paused);
  EXPECT_EQ(snapshot(c()).error, std::nullopt);
}

TEST_F(RecordingTest, SelectingNotes) {
  const std::string a = new_note(1000);
  const std::string b = new_note(2000);
  const std::string waiting = new_note(3000);
  add_pending_chunk(waiting, "c1");

  // The selection itself succeeds. The pending chunk shows up as an error phase with
  // speech_failed, which is also the code that a start of this note would be refused with.
  auto selected = select_note(c(), waiting);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->pending_audio_chunks, 1u);
  EXPECT_EQ(snapshot(c()), (NotetakerSnapshot{waiting, P::error, 3000, false, false,
                                              NotetakerError::speech_failed}));
  // An error without a live capture does not hold the user on that note, and the new selection
  // clears it.
  ASSERT_TRUE(select_note(c(), a));
  EXPECT_EQ(snapshot(c()), (NotetakerSnapshot{a, P::idle, 1000, false, false, std::nullopt}));

  record(a);
  clock_->advance_by(std::chrono::seconds(1));
  // Choosing the note that is being recorded answers it again and leaves the recording running,
  // while a different note is refused.
  auto same = select_note(c(), a);
  ASSERT_TRUE(same);
  EXPECT_EQ(snapshot(c()).phase, P::recording);
  EXPECT_EQ(select_note(c(), b).error(), NotetakerError::busy);
  // A missing note is reported as such even during a recording, where an existing one answers
  // busy.
  EXPECT_EQ(select_note(c(), "no-such-note").error(), NotetakerError::not_found);
  EXPECT_EQ(snapshot(c()).note_id, a);
  EXPECT_EQ(capture_->stops, 0);
}

TEST_F(RecordingTest, WaitForRestGivesUpAfter180SecondsOfProcessing) {
  // No capture stands behind this phase, so no end marker will ever finish it and only the time
  // limit can end the wait.
  edit_state([](MeetingState& s) { s.phase = P::processing; });
  auto waiting = std::async(std::launch::async, [&] { return stop_and_wait_idle(c()); });
  // Moves the uptime clock on until the wait has given up.
  while (waiting.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    // Each round takes about a millisecond of real time and moves the clock by 10 s, so the 180 s
    // are reached after 18 rounds.
    clock_->advance_by(std::chrono::seconds(10));
  }
  auto result = waiting.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), NotetakerError::busy);
  // Only a lower bound is checked, as the loop may step further before it sees the answer.
  EXPECT_GE(clock_->now(), std::chrono::seconds(180));
}

TEST_F(RecordingTest, WaitForRestEndsWhenTheCaptureHasWoundDown) {
  record(new_note());
  // Nobody moves the clock here, so the wait can only end through the phase; the last check
  // confirms that no virtual time was needed.
  auto waited = std::async(std::launch::async, [&] { return stop_and_wait_idle(c()); });
  auto result = waited.get();
  EXPECT_TRUE(result) << error_name(result.error());
  EXPECT_EQ(snapshot(c()).phase, P::idle);
  EXPECT_LT(clock_->now(), std::chrono::seconds(1));
}

}  // namespace
}  // namespace corvane::notetaker
