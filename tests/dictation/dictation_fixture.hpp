// A coordinator over the real recorder on a simulated microphone, a migrated database in a
// temporary data directory, a scripted speech model registry, a recording listener and an
// insertion context whose own windows a test plays. For the dictation tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/eventually.hpp"
#include "../support/temp_dir.hpp"
#include "audio/recorder.hpp"
#include "base/mutex.hpp"
#include "dictation/capture.hpp"
#include "dictation/coordinator.hpp"
#include "dictation/transitions.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "store/database.hpp"

namespace corvane::dictation::testing {

using namespace std::chrono_literals;

// Gives a dictation test a DictationCoordinator whose surroundings it can script and inspect. A
// test sets up the doubles, adds a microphone, calls start with a hold and waits in reach_hold;
// the horizon of audio_clock_ decides how far the microphone plays, so the length of a recording
// does not depend on real time. The doubles keep their scripts and records under a mutex, because
// the coordinator's threads and the test's thread use them at once. They run a test's callbacks
// after releasing that mutex, so a callback may block or call back in.
inline constexpr const char* kModel = "vezarazud/rerivide-derir";
// Passed to capture_start as the start time and expected back unchanged in the history row, so no
// check depends on today's date.
inline constexpr const char* kStartedAt = "2026-01-02T03:04:05.678Z";

// A model registry without models: answers come from fields that a test sets, and cancels and
// transcriptions are noted for later checks.
class FakeSpeechModels final : public SpeechModels {
 public:
  ModelStatus selected_model_status() override {
    MutexLock lock(mu_);
    return status_;
  }
  std::string selected_model_id() override {
    MutexLock lock(mu_);
    return selected_;
  }
  // Sets a model for one job. It stays until take_job_model_id takes it, and it does not change
  // the selected model.
  void set_job_model_id(std::string model_id) override {
    MutexLock lock(mu_);
    job_model_id_ = std::move(model_id);
  }
  // Notes the cancel first and then runs the test's callback, so cancelled() already lists the
  // model when the callback starts.
  void cancel_engine(std::string_view model_id) override {
    std::function<void()> on_cancel;
    {
      MutexLock lock(mu_);
      cancelled_.emplace_back(model_id);
      // Copied under the lock and called outside it: the callback may wake an engine or use this
      // object, which could deadlock while mu_ is held.
      on_cancel = on_cancel_;
    }
    if (on_cancel) on_cancel();
  }
  expected<transcription::Locale, ErrorCode> current_locale() override {
    MutexLock lock(mu_);
    if (locale_unreadable_) return unexpected(ErrorCode::busy);
    return locale_;
  }
  // Hands out the job's model once and then falls back to the selected one. With "a" set for the
  // job, the first call answers "a" and the second answers selected_. The unreadable check comes
  // first, so a refused call does not use up the job's model.
  expected<std::string, ErrorCode> take_job_model_id() override {
    MutexLock lock(mu_);
    if (job_model_id_unreadable_) return unexpected(ErrorCode::busy);
    // std::exchange leaves the member empty. A plain move would leave the optional engaged with a
    // moved-from string, and the next call would return that.
    auto taken = std::exchange(job_model_id_, std::nullopt);
    return taken ? *taken : selected_;
  }
  // Answers the scripted engine (by default "hello world" in "en" from revision "rev-1").
  transcription::TranscribeResult transcribe(std::string_view model_id,
                                             const transcription::Locale& locale,
                                             std::span<const float> samples) override {
    // The engine runs on a copy and without mu_: a scripted engine may wait for cancel_engine,
    // which needs the same mutex.
    std::function<transcription::TranscribeResult(std::string_view)> engine;
    {
      MutexLock lock(mu_);
      // Noted before the engine runs, so transcribed() also counts calls that fail or are still
      // blocked.
      transcribed_.push_back({std::string(model_id), locale, samples.size()});
      engine = engine_;
    }
    if (engine) return engine(model_id);
    return std::optional<transcription::TranscriptionResult>(
        transcription::TranscriptionResult{"hello world", std::string(model_id), "rev-1", "en"});
  }

  // What one call was given. The audio arrives as a span, a view that may not outlive the call, so
  // its length is kept and not the samples.
  struct TranscribeCall {
    std::string model_id;
    transcription::Locale locale;
    std::size_t samples = 0;
  };
  // Takes effect from the next call; a call already running keeps its own copy. An empty function
  // brings back the default answer.
  void set_engine(std::function<transcription::TranscribeResult(std::string_view)> engine) {
    MutexLock lock(mu_);
    engine_ = std::move(engine);
  }
  void set_on_cancel(std::function<void()> on_cancel) {
    MutexLock lock(mu_);
    on_cancel_ = std::move(on_cancel);
  }
  void make_locale_unreadable() {
    MutexLock lock(mu_);
    locale_unreadable_ = true;
  }
  void make_job_model_id_unreadable() {
    MutexLock lock(mu_);
    job_model_id_unreadable_ = true;
  }
  std::vector<TranscribeCall> transcribed() {
    MutexLock lock(mu_);
    return transcribed_;
  }

  void set_status(ModelStatus status) {
    MutexLock lock(mu_);
    status_ = status;
  }
  void select(std::string id) {
    MutexLock lock(mu_);
    selected_ = std::move(id);
  }
  // Looks at the job's model without taking it, unlike take_job_model_id.
  std::optional<std::string> job_model_id() {
    MutexLock lock(mu_);
    return job_model_id_;
  }
  std::vector<std::string> cancelled() {
    MutexLock lock(mu_);
    return cancelled_;
  }

 private:
  Mutex mu_;
  ModelStatus status_ GUARDED_BY(mu_) = ModelStatus::ready;
  std::string selected_ GUARDED_BY(mu_) = kModel;
  std::optional<std::string> job_model_id_ GUARDED_BY(mu_);
  std::vector<std::string> cancelled_ GUARDED_BY(mu_);
  transcription::Locale locale_ GUARDED_BY(mu_) = std::string("en-US");
  bool locale_unreadable_ GUARDED_BY(mu_) = false;
  bool job_model_id_unreadable_ GUARDED_BY(mu_) = false;
  std::function<transcription::TranscribeResult(std::string_view)> engine_ GUARDED_BY(mu_);
  std::function<void()> on_cancel_ GUARDED_BY(mu_);
  std::vector<TranscribeCall> transcribed_ GUARDED_BY(mu_);
};

class RecordingListener final : public DictationListener {
 public:
  void release_shortcut_state() override { ++releases; }
  void show_standing_error() override { ++errors_shown; }
  // Atomic and outside mu_, so a test reads or resets them directly; clear() leaves them alone.
  std::atomic<int> releases{0};
  std::atomic<int> errors_shown{0};
  void publish_state(const DictationSnapshot& snapshot) override {
    MutexLock lock(mu_);
    published_.push_back(snapshot);
    cv_.notify_all();
  }

  std::vector<DictationSnapshot> published() {
    MutexLock lock(mu_);
    return published_;
  }
  // Works on the copy that published() returns, so mu_ is free again before the phases are mapped.
  std::vector<PhaseStatus> statuses() {
    std::vector<PhaseStatus> out;
    for (const auto& s : published()) out.push_back(status_of(s.phase));
    return out;
  }
  // Also restarts the count for wait_for, which compares with the snapshots published since the
  // last clear.
  void clear() {
    MutexLock lock(mu_);
    published_.clear();
  }
  // Waits (real time) until `count` snapshots have been published.
  bool wait_for(std::size_t count,
                std::chrono::milliseconds timeout = corvane::testing::kPatience) {
    MutexLock lock(mu_);
    // False means the time ran out. The count is a total and not a number of new snapshots: with 2
    // already there, waiting for 3 needs one more.
    return lock.wait_for(cv_, timeout, [&]() REQUIRES(mu_) { return published_.size() >= count; });
  }

 private:
  Mutex mu_;
  std::condition_variable cv_;
  std::vector<DictationSnapshot> published_ GUARDED_BY(mu_);
};

// Own windows that a test plays: by default none exists; `on_focus` runs for every question.
class ScriptedInsertionHost final : public editor_insertion::InsertionHost {
 public:
  editor_insertion::WindowFocus window_focus(std::string_view label) override {
    std::function<editor_insertion::WindowFocus(std::string_view)> hook;
    {
      MutexLock lock(mu_);
      ++focus_questions_;
      // Called after mu_ is released, because a hook may block until another thread has made
      // progress.
      hook = on_focus_;
    }
    return hook ? hook(label) : editor_insertion::WindowFocus::absent;
  }
  bool emit_editor_request(std::string_view,
                           const editor_insertion::LocalDictationRequest&) override {
    // Reports the request as not emitted, so no dictation is handed to an editor window here.
    return false;
  }
  std::string bundle_identifier() override { return "sh.zarqo.velloth"; }
  Clock& clock() override { return steady_clock(); }
  std::shared_ptr<editor_insertion::EditorReplies> editor_replies() override { return replies_; }

  void set_on_focus(std::function<editor_insertion::WindowFocus(std::string_view)> hook) {
    MutexLock lock(mu_);
    on_focus_ = std::move(hook);
  }
  int focus_questions() {
    MutexLock lock(mu_);
    return focus_questions_;
  }
  // Public and const so that DictationWorld can pass the insertion context the very object that
  // editor_replies() returns.
  const std::shared_ptr<editor_insertion::EditorReplies> replies_ =
      std::make_shared<editor_insertion::EditorReplies>();

 private:
  Mutex mu_;
  std::function<editor_insertion::WindowFocus(std::string_view)> on_focus_ GUARDED_BY(mu_);
  int focus_questions_ GUARDED_BY(mu_) = 0;
};

// Blocking jobs on threads the fixture joins.
class TestPool {
 public:
  ~TestPool() { join(); }
  bool spawn(std::function<void()> job) {
    MutexLock lock(mu_);
    threads_.emplace_back(std::move(job));
    return true;
  }
  // Takes the threads out under the lock and joins them without it, so a running job can still
  // call spawn. A thread added meanwhile waits for a later join.
  void join() {
    std::vector<std::jthread> threads;
    {
      MutexLock lock(mu_);
      threads.swap(threads_);
    }
    // Destroying a std::jthread joins it, so this returns when the taken jobs have ended.
    threads.clear();
  }
  // Counts jobs spawned since the last join, finished ones included.
  std::size_t spawned() {
    MutexLock lock(mu_);
    return threads_.size();
  }

 private:
  Mutex mu_;
  std::vector<std::jthread> threads_ GUARDED_BY(mu_);
};

// One complete set of parts; a table test makes one per row.
class DictationWorld {
 public:
  DictationWorld() {
    auto opened = store::open_application_database(data_dir());
    // Thrown because GoogleTest's fatal assertions cannot be used in a constructor.
    if (!opened) throw std::runtime_error(opened.error());
    repository_.emplace(std::move(*opened));
    recorder_ =
        std::make_shared<audio::AudioRecorder>(input_, temporary_dir(), nullptr, audio_clock_);
    practice_ = std::make_shared<PracticeRegistry>(practice_clock_);
    insertion_ = std::make_shared<editor_insertion::InsertionContext>(host_, host_.replies_);
    coordinator_ = std::make_shared<DictationCoordinator>(recorder_, models_, *repository_,
                                                          insertion_, listener_, practice_,
                                                          [this] { ++text_correction_cancels_; });
  }
  ~DictationWorld() {
    // Stopped while held, so the simulation does not run on through the device's timeline.
    (void)audio::stop_recorder(*recorder_);
    // Lifts the hold before the join, since a job waiting for simulated time beyond it would keep
    // join() from returning.
    audio_clock_.set_horizon(Clock::Duration::max());
    pool_.join();
  }
  // The coordinator's callback holds `this`, so a copy would go on counting in the original.
  // Deleting the copy also rules out an implicit move.
  DictationWorld(const DictationWorld&) = delete;
  DictationWorld& operator=(const DictationWorld&) = delete;

  std::filesystem::path data_dir() const { return tmp_ / "data"; }
  std::filesystem::path temporary_dir() const { return tmp_ / "data" / "temporary-audio"; }

  // The default microphone: 20 ms blocks at `level` from 0 ms to `until`, optionally removed.
  void add_microphone(float level, std::chrono::milliseconds until = 5000ms,
                      std::optional<std::chrono::milliseconds> removed_at = std::nullopt) {
    platform::sim::SimDevice d;
    d.info = platform::AudioDevice{"handle-mic", "mic", "Microphone", true};
    d.format = {48000, 1, platform::SampleFormat::float32};
    d.periodic_from = 0ms;
    d.periodic_until = until;
    d.period = 20ms;
    // One block is 20 ms of mono sound at 48000 Hz: 48000 * 0.020 = 960 samples. Rate, period and
    // block size must change together.
    d.periodic_block.assign(960, level);
    d.removed_at = removed_at;
    input_.add_device(d);
    input_.set_default("handle-mic");
  }

  // Starts a recording held at `hold` of simulated audio time.
  expected<DictationSnapshot, ErrorCode> start(std::chrono::milliseconds hold = 1000ms) {
    // Set before the start, so the simulation cannot run past the hold.
    audio_clock_.set_horizon(hold);
    return capture_start(*coordinator_, kStartedAt, std::nullopt);
  }
  // Waits until the recording has reached its hold.
  void reach_hold() { ASSERT_TRUE(audio_clock_.wait_until_held(corvane::testing::kPatience)); }

  // Puts the coordinator straight into `status` with a job at revision 10 (no job when idle).
  void put_in_phase(PhaseStatus status) {
    PoisonableLock lock(coordinator_->state_lock);
    // A failed ASSERT leaves this helper but not the calling test.
    ASSERT_TRUE(lock);
    // Written directly, without a transition, so the listener hears nothing. Fields not set here,
    // such as kept_recording, keep their values.
    DictationState& s = coordinator_->state;
    s.revision = 10;
    s.job_id =
        status == PhaseStatus::idle ? std::nullopt : std::optional<std::string>("job-in-place");
    switch (status) {
      case PhaseStatus::idle:
        s.phase = phase::Idle{};
        break;
      case PhaseStatus::recording:
        s.phase = phase::Recording{kStartedAt};
        break;
      case PhaseStatus::transcribing:
        s.phase = phase::Transcribing{};
        break;
      case PhaseStatus::inserting:
        s.phase = phase::Inserting{"text"};
        break;
      case PhaseStatus::saved:
        s.phase = phase::Saved{"d-1", editor_insertion::InsertionStatus::inserted};
        break;
      case PhaseStatus::practice_ready:
        s.phase = phase::PracticeReady{};
        break;
      case PhaseStatus::cancelled:
        s.phase = phase::Cancelled{};
        break;
      case PhaseStatus::error:
        s.phase = phase::Error{ErrorCode::inference_failed, std::nullopt, true};
        break;
    }
  }

  DictationState state_copy() {
    PoisonableLock lock(coordinator_->state_lock);
    // EXPECT, because ASSERT needs a function that returns void; a failed lock yields a default
    // state.
    EXPECT_TRUE(lock);
    return lock ? coordinator_->state : DictationState{};
  }

  std::vector<std::filesystem::path> temporary_files() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With the error code a missing folder gives an empty list and no exception.
    for (const auto& e : std::filesystem::directory_iterator(temporary_dir(), ec)) {
      out.push_back(e.path());
    }
    return out;
  }

  // A recording file in the temporary folder, as a stop would have left it.
  audio::CapturedAudio planted_recording(const std::string& name, std::size_t samples = 16000) {
    std::filesystem::create_directories(temporary_dir());
    audio::CapturedAudio r;
    r.samples.assign(samples, 0.25f);
    r.path = temporary_dir() / name;
    // Samples at 16000 per second: 16000 give 1000 ms, 8000 give 500 ms.
    r.duration_ms = samples * 1000 / 16000;
    EXPECT_TRUE(audio::write_wav_file(r.path, r.samples));
    return r;
  }

  // Declared first, so everything else is gone before the directory is removed.
  corvane::testing::TempDir tmp_;
  // Optional because it is filled in the constructor body, after the database has opened.
  std::optional<store::Repository> repository_;
  VirtualClock audio_clock_;
  // Built from audio_clock_, which therefore has to be declared above it.
  platform::sim::SimAudioInput input_{audio_clock_};
  VirtualClock practice_clock_;
  ScriptedInsertionHost host_;
  std::shared_ptr<FakeSpeechModels> models_ = std::make_shared<FakeSpeechModels>();
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  std::shared_ptr<audio::AudioRecorder> recorder_;
  std::shared_ptr<PracticeRegistry> practice_;
  std::shared_ptr<editor_insertion::InsertionContext> insertion_;
  std::shared_ptr<DictationCoordinator> coordinator_;
  std::atomic<int> text_correction_cancels_{0};
  // Declared last and so destroyed first: its jobs are joined while the parts they use still
  // exist.
  TestPool pool_;
};

// GoogleTest builds a new fixture for each test, so databases and records are not shared between
// tests.
class DictationFixture : public ::testing::Test, public DictationWorld {};

}  // namespace corvane::dictation::testing
