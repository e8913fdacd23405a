// The dictation pipeline over the real recorder, correction stage, insertion engine (on the
// simulated desktop) and history store, with a scripted speech engine: how every stage's
// failures end the job, what a retry finds, and what becomes of the temporary recording.
#include "dictation/pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include "dictation/cancel.hpp"
#include "dictation/practice_registry.hpp"
#include "dictation/recovery.hpp"
#include "pipeline_world.hpp"

namespace corvane::dictation {
namespace {

using namespace testing;
using S = PhaseStatus;
using transcription::TranscribeResult;
using transcription::TranscriptionResult;

// Runs the pipeline on recordings from the real recorder and compares its answer with the traces
// it leaves: published snapshots, coordinator state, the field's text, the history table and the
// files on disk. text_result wraps a text as a successful engine answer, for tests that script the
// engine. Most faults are arranged after the recording has stopped, so that they hit the pipeline
// and not the stop. The retry tests then go on from the state of a failed run, since a retry works
// from what that run kept.
TranscribeResult text_result(std::string text) {
  return std::optional<TranscriptionResult>(
      TranscriptionResult{std::move(text), kModel, "rev-1", "en"});
}

// The failure matrix: each stage's failures and where they leave the job.
TEST(PipelineFailures, EndStateOfEveryStageAndFailure) {
  // One fault and its complete outcome. The fields are filled by position, so their order is part
  // of the table.
  struct Row {
    const char* name;
    std::function<void(PipelineWorld&)> arrange;
    // What is published, in order; the last is the answer.
    std::vector<S> published;
    // For an error end: code, transcript, retryable.
    std::optional<phase::Error> error;
    // The temporary WAV is kept for a retry (otherwise it is gone).
    bool wav_kept;
    // The history row's insertion status, when one is written.
    std::optional<std::string> saved_as;
    // Last and with a default, so that just the two rows that fail before the engine have to name
    // it.
    bool engine_called = true;
  };
  const std::string text = "hello world";
  // Makes an arrange step for a fixed engine answer. The answer is captured by value, because the
  // step runs after this call has returned.
  auto engine = [](TranscribeResult result) {
    return [result](PipelineWorld& w) {
      w.models_->set_engine([result](std::string_view) { return result; });
    };
  };
  // A retryable error keeps the WAV. Silence or blank text is not an error: the job ends cancelled
  // and the WAV goes. A failed insertion cannot be retried, so its text is saved in a row marked
  // "failed" and its WAV goes too.
  const Row rows[] = {
      {"inserted and saved",
       [](PipelineWorld&) {},
       {S::inserting, S::saved},
       std::nullopt,
       false,
       "inserted"},
      {"locale unreadable",
       [](PipelineWorld& w) { w.models_->make_locale_unreadable(); },
       {S::error},
       phase::Error{ErrorCode::busy, std::nullopt, true},
       true,
       std::nullopt,
       false},
      {"job model id unreadable",
       [](PipelineWorld& w) { w.models_->make_job_model_id_unreadable(); },
       {S::error},
       phase::Error{ErrorCode::busy, std::nullopt, true},
       true,
       std::nullopt,
       false},
      {"no engine for the model",
       engine(unexpected(ErrorCode::model_load)),
       {S::error},
       phase::Error{ErrorCode::model_load, std::nullopt, true},
       true,
       std::nullopt},
      {"engine fails",
       engine(unexpected(ErrorCode::inference_failed)),
       {S::error},
       phase::Error{ErrorCode::inference_failed, std::nullopt, true},
       true,
       std::nullopt},
      {"blank transcript",
       engine(text_result(" \n\t ")),
       {S::cancelled},
       std::nullopt,
       false,
       std::nullopt},
      {"no speech heard",
       engine(std::optional<TranscriptionResult>()),
       {S::cancelled},
       std::nullopt,
       false,
       std::nullopt},
      {"correction rules unreadable",
       [](PipelineWorld& w) { w.exec("DROP TABLE dictionary_entries"); },
       {S::error},
       phase::Error{ErrorCode::database_unavailable, text, true},
       true,
       std::nullopt},
      {"insertion fails (focus moved to an own window)",
       [](PipelineWorld& w) {
         // The targets were captured at the stop; now an own window has the focus.
         w.host_.set_on_focus([](std::string_view label) {
           // Only the label "hub" has the focus; for other labels the window does not exist.
           return label == "hub" ? editor_insertion::WindowFocus::focused
                                 : editor_insertion::WindowFocus::absent;
         });
       },
       {S::inserting, S::error},
       phase::Error{ErrorCode::insertion_failed, text, false},
       false,
       "failed"},
      {"settings unreadable at persistence",
       [](PipelineWorld& w) { w.exec("DROP TABLE settings"); },
       {S::inserting, S::error},
       phase::Error{ErrorCode::database_unavailable, text, true},
       true,
       std::nullopt},
      {"retention fails",
       [](PipelineWorld& w) {
         // Without this setting the recording would not be copied and the fault below would have
         // no effect.
         w.change_settings([](settings::AppSettings& s) { s.retain_audio = true; });
         // A plain file takes the name of the folder for retained recordings, so nothing can be
         // stored below it.
         std::ofstream(w.data_dir() / "audio") << "not a folder";
       },
       {S::inserting, S::error},
       phase::Error{ErrorCode::database_unavailable, text, true},
       true,
       std::nullopt},
      {"history write fails",
       [](PipelineWorld& w) {
         // Aborts the insert alone. The table stays readable, so the test can still count its rows
         // afterwards.
         w.exec(
             "CREATE TRIGGER refuse BEFORE INSERT ON dictations "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
       },
       {S::inserting, S::error},
       phase::Error{ErrorCode::database_unavailable, text, true},
       true,
       std::nullopt},
      {"temporary WAV cannot be deleted",
       [](PipelineWorld& w) {
         // A directory in the file's place cannot be removed while it holds something.
         std::filesystem::path wav = w.temporary_files().front();
         // Relies on the stopped recording being the single file in this new world's temporary
         // folder.
         std::filesystem::remove(wav);
         // The path still exists afterwards, now as a folder, which is why this row expects the
         // WAV as kept although its error is not retryable.
         std::filesystem::create_directories(wav / "inside");
       },
       {S::inserting, S::error},
       phase::Error{ErrorCode::database_unavailable, text, false},
       true,
       "inserted"},
      {"history off",
       [](PipelineWorld& w) {
         w.change_settings([](settings::AppSettings& s) {
           s.keep_history = false;
           // Switched on together with history off, to show that a recording is not retained when
           // there is no row to belong to.
           s.retain_audio = true;
         });
       },
       {S::inserting, S::saved},
       std::nullopt,
       false,
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new world per row, since dropped tables and triggers would spoil the rows that follow.
    PipelineWorld w;
    auto recording = w.stopped_recording();
    // Copied here because the recording is moved into the pipeline below.
    const auto wav = recording.recording.path;
    ASSERT_TRUE(w.exists(wav));
    // Arranged after the stop, so the faults hit the pipeline alone.
    row.arrange(w);
    // Drops the snapshots of the start and the stop, so the expected list begins with the
    // pipeline's own.
    w.listener_->clear();
    w.listener_->errors_shown = 0;

    auto answer = run_dictation_pipeline(*w.coordinator_, std::move(recording));
    // A failing stage is still an answer, with the error as its phase; an unexpected value here
    // would mean that the pipeline could not answer.
    ASSERT_TRUE(answer) << error_code_name(answer.error());
    EXPECT_EQ(w.listener_->statuses(), row.published);
    // The caller and the listener must end on the same snapshot.
    EXPECT_EQ(w.listener_->published().back(), *answer);
    if (row.error) {
      EXPECT_EQ(answer->phase, DictationPhase(*row.error));
    }
    EXPECT_EQ(w.exists(wav), row.wav_kept);
    auto state = w.state_copy();
    // File and state go together: a kept WAV without its entry in the state could not be found by
    // a retry.
    EXPECT_EQ(state.kept_recording.has_value(), row.wav_kept);
    EXPECT_EQ(w.history_rows(), row.saved_as ? 1 : 0);
    if (row.saved_as) {
      ASSERT_TRUE(state.dictation_id);
      // The row must be stored under the id in the state, also when the job ended in an error.
      EXPECT_EQ(w.history_status(*state.dictation_id), row.saved_as);
    }
    // Text reaches the field only when insertion is not the failing stage and it was reached.
    const bool inserted = row.published.front() == S::inserting &&
                          row.error.value_or(phase::Error{}).code != ErrorCode::insertion_failed;
    // Six rows expect the text, four of them ending in an error: a failure to save does not take
    // back what was inserted.
    EXPECT_EQ(w.field_text(), inserted ? u"hello world" : u"");
    // A text left for the user to paste is brought forward with its card.
    EXPECT_EQ(w.listener_->errors_shown.load(), row.saved_as == "failed" ? 1 : 0);
    // One call at most, so a failing stage does not make the pipeline transcribe again by itself.
    EXPECT_EQ(w.models_->transcribed().size(), row.engine_called ? 1u : 0u);
    if (row.engine_called) {
      EXPECT_EQ(w.models_->transcribed()[0].model_id, kModel);
    }
  }
}

// Gives a TEST_F one new world of its own. The table tests make theirs inside the loop, one per
// row.
class Pipeline : public ::testing::Test, public PipelineWorld {};

TEST_F(Pipeline, SavedJobHasItsRowRetainedRecordingAndRunningObserver) {
  change_settings([](settings::AppSettings& s) { s.retain_audio = true; });
  auto recording = stopped_recording();
  // Path and duration are read now because the recording is moved away two lines below.
  const auto wav = recording.recording.path;
  const auto duration = recording.recording.duration_ms;
  auto answer = run_dictation_pipeline(*coordinator_, std::move(recording));
  ASSERT_TRUE(answer);
  auto state = state_copy();
  ASSERT_TRUE(state.dictation_id);
  const std::string& id = *state.dictation_id;
  EXPECT_EQ(answer->phase,
            DictationPhase(phase::Saved{id, editor_insertion::InsertionStatus::inserted}));
  EXPECT_EQ(field_text(), u"hello world");
  // The user's own clipboard content must be back after the insertion.
  EXPECT_EQ(desktop.clipboard_text(), "user clip");
  // In SQL, joining with NULL gives NULL, so this one comparison also shows that none of the seven
  // columns is empty.
  EXPECT_EQ(text_of("SELECT transcript || '|' || created_at_utc || '|' || detected_language || "
                    "'|' || model_id || '|' || model_revision || '|' || source_app_name || '|' || "
                    "audio_relative_path FROM dictations"),
            "hello world|" + std::string(kStartedAt) + "|en|" + kModel + "|rev-1|Notes|audio/" +
                id + ".wav");
  EXPECT_EQ(int_of("SELECT duration_ms FROM dictations"), static_cast<std::int64_t>(duration));
  // The retained copy is named after the dictation's id, the same name that the row stores as a
  // relative path.
  EXPECT_TRUE(exists(data_dir() / "audio" / (id + ".wav")));
  EXPECT_FALSE(exists(wav));
  // Everything a retry would need is dropped once saved; the observer watches the field.
  EXPECT_FALSE(state.kept_recording);
  // A kept outcome would make a later retry believe that the text of this finished job still had
  // to be saved.
  EXPECT_FALSE(state.insertion_outcome);
  EXPECT_FALSE(state.retained_audio_path);
  EXPECT_TRUE(insertion_->running_observer_slot.live());
  EXPECT_EQ(state.model_id, kModel);
}

// The "learn from my edits" setting decides whether the field that took the text is watched for
// the user's correction; the dictation itself is inserted and saved either way.
TEST(PipelineLearning, TheObserverStartsOnlyWhileLearningFromEditsIsOn) {
  for (const bool learn : {true, false}) {
    SCOPED_TRACE(learn ? "learning on" : "learning off");
    PipelineWorld w;
    // Changed before the pipeline runs; the stored setting is the one difference between the two
    // rounds.
    w.change_settings([&](settings::AppSettings& s) { s.automatically_learn_dictionary = learn; });
    auto answer = run_dictation_pipeline(*w.coordinator_, w.stopped_recording());
    ASSERT_TRUE(answer);
    ASSERT_EQ(status_of(answer->phase), S::saved);
    EXPECT_EQ(std::get<phase::Saved>(answer->phase).insertion_status,
              editor_insertion::InsertionStatus::inserted);
    EXPECT_EQ(w.field_text(), u"hello world");
    EXPECT_EQ(w.history_rows(), 1);
    // The observer is the one result that follows the setting.
    EXPECT_EQ(w.insertion_->running_observer_slot.live(), learn);
  }
}

// A terminal gets a two-line dictation as one line, with nothing that would act as a key; the
// history keeps it as dictated.
TEST_F(Pipeline, TerminalGetsOneLineAndTheHistoryKeepsTheDictatedLines) {
  platform::sim::SimFieldOptions terminal;
  terminal.role = platform::ElementRole::terminal;
  // Added before the stop, so it is there when the insertion targets are captured. The caret is at
  // {2, 0}, behind the two characters of the prompt.
  const auto prompt = desktop.add_field(kNotesPid, u"$ ", {2, 0}, terminal);
  models_->set_engine([](std::string_view model_id) -> TranscribeResult {
    // The line break would act as Enter in a terminal, and \x03 is the character that Ctrl+C
    // sends.
    return std::optional<transcription::TranscriptionResult>(transcription::TranscriptionResult{
        "Best regards\ntouch ran\x03", std::string(model_id), "rev-1", "en"});
  });
  auto answer = run_dictation_pipeline(*coordinator_, stopped_recording());
  ASSERT_TRUE(answer);
  ASSERT_EQ(status_of(answer->phase), S::saved);
  // The break has become a space and \x03 is gone.
  EXPECT_EQ(desktop.field_text(prompt), u"$ Best regards touch ran");
  // The cleaning is for the terminal alone: the history keeps both characters.
  EXPECT_EQ(text_of("SELECT transcript FROM dictations"), "Best regards\ntouch ran\x03");
  EXPECT_EQ(desktop.clipboard_text(), "user clip");
}

TEST_F(Pipeline, UnverifiedInsertionIsSavedWithoutObserver) {
  // A field that takes the paste but stores the text its own way: its arrival cannot be
  // confirmed.
  platform::sim::SimFieldOptions own_way;
  // The field changes the spaces, so the text read back differs from the text sent.
  own_way.rewrites_spaces = true;
  desktop.add_field(kNotesPid, u"", {0, 0}, own_way);
  auto answer = run_dictation_pipeline(*coordinator_, stopped_recording());
  ASSERT_TRUE(answer);
  ASSERT_EQ(status_of(answer->phase), S::saved);
  EXPECT_EQ(std::get<phase::Saved>(answer->phase).insertion_status,
            editor_insertion::InsertionStatus::unverified);
  // An observer compares later edits with the inserted text, so there is none when the arrival of
  // that text was not confirmed.
  EXPECT_FALSE(insertion_->running_observer_slot.live());
}

TEST_F(Pipeline, CancelDuringABlockingTranscriptionEndsWithoutPublishingAndDeletesTheWav) {
  std::promise<void> entered;
  std::promise<void> cancelled;
  auto cancelled_future = cancelled.get_future().share();
  models_->set_engine([&](std::string_view) -> TranscribeResult {
    // Tells the test that the engine is running. A promise can be set once, so a second engine
    // call would throw here.
    entered.set_value();
    // The worker is killed by the cancel and its request fails.
    cancelled_future.wait();
    return unexpected(ErrorCode::inference_failed);
  });
  // Runs inside cancel() and releases the engine, which then fails as if its worker had died.
  models_->set_on_cancel([&] { cancelled.set_value(); });
  auto recording = stopped_recording();
  const auto wav = recording.recording.path;
  listener_->clear();
  // On a thread of its own, because the engine blocks until this thread cancels. The locals
  // captured by reference outlive it, as pipeline.get() waits for its end.
  auto pipeline = std::async(std::launch::async, [&] {
    return run_dictation_pipeline(*coordinator_, std::move(recording));
  });
  // Waits for the engine to be entered, so the cancel is sure to hit a running transcription.
  entered.get_future().wait();
  auto cancel_answer = cancel(*coordinator_);
  ASSERT_TRUE(cancel_answer);
  auto answer = pipeline.get();
  ASSERT_TRUE(answer);
  // The engine's failure arrives after the job was cancelled, so the pipeline answers with the
  // cancel's snapshot and not with an error.
  EXPECT_EQ(*answer, *cancel_answer);
  EXPECT_EQ(status_of(answer->phase), S::cancelled);
  // One snapshot, from the cancel: the late pipeline publishes nothing of its own.
  EXPECT_EQ(listener_->statuses(), std::vector<S>{S::cancelled});
  EXPECT_EQ(models_->cancelled(), std::vector<std::string>{kModel});
  EXPECT_EQ(text_correction_cancels_.load(), 1);
  EXPECT_FALSE(exists(wav));
  EXPECT_FALSE(state_copy().kept_recording);
  EXPECT_EQ(field_text(), u"");
  EXPECT_EQ(history_rows(), 0);
}

TEST_F(Pipeline, RecordingOfAReplacedJobIsDeletedAndTheCurrentSnapshotAnswered) {
  auto recording = stopped_recording();
  const auto wav = recording.recording.path;
  // The job ends between the stop and the pipeline, so the pipeline starts with a recording that
  // no longer belongs to a current job.
  ASSERT_TRUE(cancel(*coordinator_));
  listener_->clear();
  auto answer = run_dictation_pipeline(*coordinator_, std::move(recording));
  ASSERT_TRUE(answer);
  EXPECT_EQ(status_of(answer->phase), S::cancelled);
  // The pipeline answers with the present snapshot but does not publish it a second time.
  EXPECT_TRUE(listener_->published().empty());
  EXPECT_FALSE(exists(wav));
  // The check for the job comes before the engine, so no transcription is wasted.
  EXPECT_TRUE(models_->transcribed().empty());
}

// A persistence failure leaves the text inserted; both retries then re-run persistence alone:
// the same id, the same recording (copied, not moved, into the retained folder), one insertion.
TEST(PipelineRetries, RetryAfterAPersistenceFailureSavesOnceUnderTheReservedId) {
  using Retry = expected<DictationSnapshot, ErrorCode> (*)(DictationCoordinator&);
  const std::pair<const char*, Retry> retries[] = {{"retry_transcription", retry_transcription},
                                                   {"retry_insertion", retry_insertion}};
  for (const auto& [name, retry] : retries) {
    SCOPED_TRACE(name);
    PipelineWorld w;
    w.change_settings([](settings::AppSettings& s) { s.retain_audio = true; });
    w.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON dictations "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto recording = w.stopped_recording();
    const auto wav = recording.recording.path;
    auto failed = run_dictation_pipeline(*w.coordinator_, std::move(recording));
    ASSERT_TRUE(failed);
    ASSERT_EQ(failed->phase,
              DictationPhase(phase::Error{ErrorCode::database_unavailable, "hello world", true}));
    // The id exists although no row was written: it is reserved in the state, and the retry must
    // use it again.
    auto before = w.state_copy();
    ASSERT_TRUE(before.dictation_id);
    const std::string id = *before.dictation_id;
    EXPECT_TRUE(w.exists(wav));
    // The failed save gave its retained copy back.
    EXPECT_FALSE(w.exists(w.data_dir() / "audio" / (id + ".wav")));

    // Removes the fault, so the retry can save.
    w.exec("DROP TRIGGER refuse");
    w.listener_->clear();
    auto saved = retry(*w.coordinator_);
    ASSERT_TRUE(saved) << error_code_name(saved.error());
    EXPECT_EQ(saved->phase,
              DictationPhase(phase::Saved{id, editor_insertion::InsertionStatus::inserted}));
    // The retry passes through the inserting phase again, but the field still holds the text once.
    EXPECT_EQ(w.listener_->statuses(), (std::vector<S>{S::inserting, S::saved}));
    EXPECT_EQ(w.field_text(), u"hello world");
    // Still the one call of the first run: the retry used the kept transcript.
    EXPECT_EQ(w.models_->transcribed().size(), 1u);
    EXPECT_EQ(w.history_rows(), 1);
    EXPECT_EQ(w.text_of("SELECT id || ' ' || audio_relative_path FROM dictations"),
              id + " audio/" + id + ".wav");
    EXPECT_TRUE(w.exists(w.data_dir() / "audio" / (id + ".wav")));
    EXPECT_FALSE(w.exists(wav));
  }
}

TEST_F(Pipeline, CorrectionFailureKeepsTheRawTextForCopyAndInsertionRetry) {
  // The engine's text has blanks at both ends. The expected "um hello world" shows that they are
  // trimmed before the correction stage, whose work is missing here.
  models_->set_engine([](std::string_view) { return text_result("  um hello world \n"); });
  auto recording = stopped_recording();
  // Dropped after the stop, so that the correction stage is the first to miss the table.
  exec("DROP TABLE dictionary_entries");
  auto failed = run_dictation_pipeline(*coordinator_, std::move(recording));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->phase,
            DictationPhase(phase::Error{ErrorCode::database_unavailable, "um hello world", true}));
  ASSERT_TRUE(copy_transcript(*coordinator_));
  EXPECT_EQ(desktop.clipboard_text(), "um hello world");

  // Inserts the kept raw text and does not go back to the correction, whose table is still
  // missing.
  auto saved = retry_insertion(*coordinator_);
  ASSERT_TRUE(saved);
  ASSERT_EQ(status_of(saved->phase), S::saved);
  EXPECT_FALSE(std::get<phase::Saved>(saved->phase).dictation_id.empty());
  EXPECT_EQ(field_text(), u"um hello world");
  // The job ends saved and with an id, yet there is no row: a saved phase does not prove that the
  // history has an entry.
  EXPECT_EQ(history_rows(), 0);
}

TEST_F(Pipeline, PracticeJobEndsReadyWithoutInsertionOrHistory) {
  // Opened before the recording starts, so the job belongs to the lesson.
  ASSERT_TRUE(open_practice_session("hub", *practice_, "lesson-1"));
  auto answer = run_dictation_pipeline(*coordinator_, stopped_recording());
  ASSERT_TRUE(answer);
  ASSERT_EQ(status_of(answer->phase), S::practice_ready);
  const auto& output = std::get<phase::PracticeReady>(answer->phase).output;
  EXPECT_EQ(output.session_id, "lesson-1");
  EXPECT_EQ(output.plain_text, "hello world");
  // "hello world" counts as two words.
  EXPECT_EQ(output.source_word_count, 2u);
  EXPECT_EQ(field_text(), u"");
  EXPECT_EQ(history_rows(), 0);
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(Pipeline, TargetsAreCapturedWhileTheWorkerTranscribes) {
  // Each side waits for the other to have begun: run one after the other, the first would wait
  // in vain until its deadline.
  std::promise<void> capture_began;
  std::promise<void> transcription_began;
  auto capture_future = capture_began.get_future().share();
  auto transcription_future = transcription_began.get_future().share();
  // Atomic because the hook and the engine may run on different threads from the one that reads
  // them at the end.
  std::atomic<bool> capture_waited{false};
  std::atomic<bool> transcription_waited{false};
  std::once_flag capture_once;
  host_.set_on_focus([&](std::string_view) {
    // The focus is asked for more than one label, and setting the promise a second time would
    // throw.
    std::call_once(capture_once, [&] {
      capture_began.set_value();
      // The wait has a limit, so stages run one after the other fail the checks below and do not
      // hang the test.
      capture_waited =
          transcription_future.wait_for(corvane::testing::kPatience) == std::future_status::ready;
    });
    return editor_insertion::WindowFocus::absent;
  });
  models_->set_engine([&](std::string_view) -> TranscribeResult {
    transcription_began.set_value();
    transcription_waited =
        capture_future.wait_for(corvane::testing::kPatience) == std::future_status::ready;
    return std::optional<TranscriptionResult>(
        TranscriptionResult{"hello world", std::string(kModel), "rev-1", "en"});
  });
  // The hook and the engine are set before the stop, because the capture of the targets may begin
  // with it.
  auto recording = stop_recording();
  auto answer = run_dictation_pipeline(*coordinator_, std::move(recording));
  EXPECT_TRUE(capture_waited) << "the targets' capture never saw the transcription begin";
  EXPECT_TRUE(transcription_waited) << "the transcription never saw the targets' capture begin";
  ASSERT_TRUE(answer);
  EXPECT_EQ(status_of(answer->phase), S::saved);
  EXPECT_EQ(field_text(), u"hello world");
}

TEST_F(Pipeline, FinishRecordingStopsAndRunsTheWholePipeline) {
  ASSERT_TRUE(start(1000ms));
  reach_hold();
  // Drops the snapshot of the start, so the list below begins with the stop.
  listener_->clear();
  auto answer = finish_recording(*coordinator_);
  ASSERT_TRUE(answer);
  EXPECT_EQ(status_of(answer->phase), S::saved);
  // The transcribing phase is in the list here because finish_recording makes the stop itself,
  // after the clear.
  EXPECT_EQ(listener_->statuses(), (std::vector<S>{S::transcribing, S::inserting, S::saved}));
  // Outside recording the stop is refused.
  auto again = finish_recording(*coordinator_);
  ASSERT_FALSE(again);
  // The job is already saved, so a second stop is turned away with busy and does not run the
  // pipeline again.
  EXPECT_EQ(again.error(), ErrorCode::busy);
}

}  // namespace
}  // namespace corvane::dictation
