// A note-taker on a migrated database with scripted services: events that are recorded (and can
// be held at a gate), a native capture whose start and stop answers are scripted, a transcriber
// whose locale preparation can be held, and the uptime clock as a VirtualClock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/app_database.hpp"
#include "../support/eventually.hpp"
#include "../support/gate.hpp"
#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "notetaker/coordinator.hpp"
#include "notetaker/store.hpp"

namespace corvane::notetaker::testing {

class RecordedEvents final : public NotetakerEvents {
 public:
  void state(NotetakerSnapshot snapshot) override {
    if (hold_states_) gate_.pass();
    {
      MutexLock lock(mu_);
      states_.push_back(std::move(snapshot));
    }
    cv_.notify_all();
  }
  void changed(std::string_view note_id) override {
    {
      MutexLock lock(mu_);
      changed_.emplace_back(note_id);
      ++changed_seen_;
    }
    cv_.notify_all();
  }

  std::vector<NotetakerSnapshot> states() const {
    MutexLock lock(mu_);
    return states_;
  }
  // Also callable from a wait_for predicate (which runs with the lock held).
  std::size_t changed_count() const { return changed_seen_.load(); }
  std::vector<std::string> changed_ids() const {
    MutexLock lock(mu_);
    return changed_;
  }
  // Waits (10 s of real time at most) until `ready` holds for the published states.
  bool wait_for(const std::function<bool(const std::vector<NotetakerSnapshot>&)>& ready) {
    MutexLock lock(mu_);
    return lock.wait_for(cv_, corvane::testing::kPatience,
                         [&]() REQUIRES(mu_) { return ready(states_); });
  }
  // Holds every later state() call at the gate until the test opens it.
  void hold_states() { hold_states_ = true; }
  corvane::testing::Gate& gate() { return gate_; }

 private:
  mutable Mutex mu_;
  std::condition_variable cv_;
  std::vector<NotetakerSnapshot> states_ GUARDED_BY(mu_);
  std::vector<std::string> changed_ GUARDED_BY(mu_);
  std::atomic<std::size_t> changed_seen_{0};
  std::atomic<bool> hold_states_{false};
  corvane::testing::Gate gate_;
};

class ScriptedCapture final : public MeetingAudioCapture {
 public:
  NotetakerResult<void> start(const std::optional<std::string>& device,
                              std::shared_ptr<SampleSink> samples,
                              std::shared_ptr<FailureSink> failure) override {
    MutexLock lock(mu_);
    ++starts;
    device_ = device;
    samples_ = std::move(samples);
    failure_ = std::move(failure);
    NotetakerResult<void> answer = pop(start_answers);
    live = answer.has_value() || live_after_failed_start;
    return answer;
  }
  NotetakerResult<void> stop() override {
    MutexLock lock(mu_);
    ++stops;
    NotetakerResult<void> answer = pop(stop_answers);
    live = !answer.has_value() && live_after_failed_stop;
    return answer;
  }
  bool is_live() override { return live; }

  std::shared_ptr<SampleSink> samples() {
    MutexLock lock(mu_);
    return samples_;
  }
  std::shared_ptr<FailureSink> failure() {
    MutexLock lock(mu_);
    return failure_;
  }
  std::optional<std::string> device() {
    MutexLock lock(mu_);
    return device_;
  }

  std::deque<NotetakerResult<void>> start_answers;
  std::deque<NotetakerResult<void>> stop_answers;
  bool live_after_failed_start = false;
  bool live_after_failed_stop = false;
  std::atomic<bool> live{false};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};

 private:
  static NotetakerResult<void> pop(std::deque<NotetakerResult<void>>& answers) {
    if (answers.empty()) return {};
    NotetakerResult<void> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  Mutex mu_;
  std::optional<std::string> device_ GUARDED_BY(mu_);
  std::shared_ptr<SampleSink> samples_ GUARDED_BY(mu_);
  std::shared_ptr<FailureSink> failure_ GUARDED_BY(mu_);
};

class ScriptedSpeech final : public MeetingSpeech {
 public:
  NotetakerResult<void> prepare_locale(std::string_view locale) override {
    {
      MutexLock lock(mu_);
      locales_.emplace_back(locale);
    }
    if (hold_prepare) gate.pass();
    return prepare_answer;
  }
  // Answers texts[n] for the n-th call (default "hello"), or failures[n] when one is scripted;
  // every call can be held at transcribe_gate.
  NotetakerResult<std::string> transcribe(const std::filesystem::path&,
                                          std::string_view locale) override {
    std::size_t n = 0;
    {
      MutexLock lock(mu_);
      n = transcribed_.size();
      transcribed_.emplace_back(locale);
    }
    if (hold_transcribe) transcribe_gate.pass();
    ++transcriptions_done_;
    if (auto failure = failures.find(n); failure != failures.end()) {
      return unexpected(failure->second);
    }
    return n < texts.size() ? texts[n] : std::string("hello");
  }
  std::vector<std::string> transcribed_locales() {
    MutexLock lock(mu_);
    return transcribed_;
  }
  // Transcriptions answered so far.
  std::size_t transcriptions() const { return transcriptions_done_.load(); }
  std::vector<std::string> locales() {
    MutexLock lock(mu_);
    return locales_;
  }

  NotetakerResult<void> prepare_answer;
  std::atomic<bool> hold_prepare{false};
  corvane::testing::Gate gate;
  std::vector<std::string> texts;
  std::map<std::size_t, NotetakerError> failures;
  std::atomic<bool> hold_transcribe{false};
  corvane::testing::Gate transcribe_gate;

 private:
  Mutex mu_;
  std::vector<std::string> locales_ GUARDED_BY(mu_);
  std::vector<std::string> transcribed_ GUARDED_BY(mu_);
  std::atomic<std::size_t> transcriptions_done_{0};
};

class NotetakerWorld : public corvane::testing::AppDatabase {
 protected:
  // The coordinator's threads keep it while they finish a chunk or a commit, writing into the
  // data directory: the directory is removed only once the last of them has let go, or a late
  // chunk would land in a directory made again after the removal.
  ~NotetakerWorld() override {
    events_->gate().open();
    speech_->gate.open();
    speech_->transcribe_gate.open();
    const std::weak_ptr<NotetakerCoordinator> gone = coordinator_;
    coordinator_.reset();
    EXPECT_TRUE(corvane::testing::eventually([&] { return gone.expired(); }))
        << "a note-taker thread still holds the coordinator";
  }

  void start(ChunkRecovery recovery = ChunkRecovery::at_start) {
    coordinator_ =
        start_coordinator(repo(), audio_dir(), repo(), microphone_,
                          NotetakerServices{events_, capture_, speech_, clock_}, recovery);
  }
  std::filesystem::path audio_dir() const { return tmp_ / "data" / "notetaker-audio"; }
  NotetakerCoordinator& c() { return *coordinator_; }

  std::string new_note(std::uint64_t duration_ms = 0) {
    auto note = create_note(repo());
    EXPECT_TRUE(note);
    if (duration_ms) {
      exec("UPDATE notetaker_notes SET duration_ms=" + std::to_string(duration_ms) + " WHERE id='" +
           note->id + "'");
    }
    return note->id;
  }
  void add_pending_chunk(const std::string& note_id, const std::string& chunk_id,
                         int start_ms = 0) {
    exec("INSERT INTO notetaker_chunks VALUES('" + chunk_id + "','" + note_id + "','microphone'," +
         std::to_string(start_ms) + "," + std::to_string(start_ms + 1000) + ",'" + chunk_id +
         ".wav','en-US')");
  }
  NotetakerNote note(const std::string& id) {
    auto loaded = load_note(repo(), id);
    EXPECT_TRUE(loaded);
    return loaded ? *loaded : NotetakerNote{};
  }
  void edit_state(const std::function<void(MeetingState&)>& edit) {
    PoisonableLock lock(c().meeting_state_lock);
    ASSERT_TRUE(lock);
    edit(c().meeting_state);
  }
  MeetingState state_copy() {
    PoisonableLock lock(c().meeting_state_lock);
    EXPECT_TRUE(lock);
    return c().meeting_state;
  }
  // Waits until the current snapshot satisfies `ready`, woken by each published state.
  bool wait_snapshot(const std::function<bool(const NotetakerSnapshot&)>& ready) {
    return events_->wait_for([&](const auto&) { return ready(snapshot(c())); });
  }
  bool wait_phase(NotetakerPhase phase) {
    return wait_snapshot([&](const NotetakerSnapshot& s) { return s.phase == phase; });
  }

  std::shared_ptr<RecordedEvents> events_ = std::make_shared<RecordedEvents>();
  std::shared_ptr<ScriptedCapture> capture_ = std::make_shared<ScriptedCapture>();
  std::shared_ptr<ScriptedSpeech> speech_ = std::make_shared<ScriptedSpeech>();
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  std::shared_ptr<std::atomic<bool>> microphone_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<NotetakerCoordinator> coordinator_;
};

}  // namespace corvane::notetaker::testing
