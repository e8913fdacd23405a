// The event sink: the bar first, then the interaction sounds, then "history://changed" for a save
// and "dictation://state" for every snapshot.
#include "dictation/event_sink.hpp"

#include <gtest/gtest.h>

#include "../support/eventually.hpp"
#include "../support/installed_platform.hpp"
#include "../support/temp_dir.hpp"
#include "base/json_writer.hpp"
#include "base/mutex.hpp"
#include "dictation/app_events.hpp"
#include "events/emitter.hpp"
#include "platform/sim/recording_window_events.hpp"
#include "platform/sim/sim_sound_player.hpp"
#include "settings/store.hpp"
#include "store/database.hpp"

namespace corvane::dictation {
namespace {

using namespace std::chrono_literals;
using editor_insertion::InsertionStatus;

// Publishes snapshots through a DictationEventSink and checks what its host and the sound player
// get, and in what order. RecordingHost writes its callbacks as lines into one log, so the order
// across different callbacks can be compared directly. The EventSink fixture gives the host the
// repository that the tests write to, which is how set_sounds reaches the sink. Sounds are awaited
// on a simulated player, since they need not have played when publish_state returns. The last test
// uses AppDictationEvents as the host, with recorded windows and hooks.
class RecordingHost final : public DictationEventHost {
 public:
  void refresh_bar_visibility() override { log("bar visibility"); }
  void sync_native_bar() override { log("bar state"); }
  void follow_recording() override { log("cancel key"); }
  std::optional<store::Repository> repository() override {
    MutexLock lock(mu_);
    return repository_;
  }
  bool emit_to_all_windows(std::string_view name, std::string_view payload) override {
    // Before the lock is taken, because log() locks mu_ itself and locking it twice on one thread
    // could deadlock. An emit that is then refused is logged too.
    log(std::string(name) + " " + std::string(payload));
    MutexLock lock(mu_);
    return emits_succeed_;
  }
  void release_shortcut_state() override { log("release shortcut"); }
  void show_standing_error() override { log("show error"); }

  void set_repository(std::optional<store::Repository> repository) {
    MutexLock lock(mu_);
    repository_ = std::move(repository);
  }
  void set_emits_succeed(bool succeed) {
    MutexLock lock(mu_);
    emits_succeed_ = succeed;
  }
  // Empties the log as it returns it, so the next check sees just the lines written since.
  std::vector<std::string> take_log() {
    MutexLock lock(mu_);
    return std::exchange(log_, {});
  }

 private:
  void log(std::string line) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    log_.push_back(std::move(line));
  }
  Mutex mu_;
  // Empty until a test or SetUp sets it, which stands for an application without a database.
  std::optional<store::Repository> repository_ GUARDED_BY(mu_);
  bool emits_succeed_ GUARDED_BY(mu_) = true;
  std::vector<std::string> log_ GUARDED_BY(mu_);
};

class EventSink : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::open_application_database(tmp_ / "data");
    ASSERT_TRUE(opened) << opened.error();
    repository_.emplace(std::move(*opened));
    host_->set_repository(*repository_);
    // Puts the simulated player in the platform's place for sounds, before the first publish.
    corvane::testing::use_facility(&platform::Platform::sound_player, player_);
  }
  void TearDown() override {
    // Taken out again so that a later test in this process does not play on this test's player.
    corvane::testing::use_facility(&platform::Platform::sound_player, nullptr);
  }

  // Saves a complete record of default settings with this one value changed, so other stored
  // settings go back to their defaults.
  void set_sounds(bool on) {
    settings::AppSettings s;
    s.interaction_sounds = on;
    ASSERT_TRUE(settings::save_app_settings(*repository_, s));
  }
  // Job "j-1" and revision 4 are fixed because the expected JSON texts spell them out.
  static DictationSnapshot in(DictationPhase phase) { return {"j-1", 4, std::move(phase)}; }
  std::vector<std::string> played() {
    std::vector<std::string> names;
    for (const auto& p : player_->plays()) names.push_back(p.name);
    return names;
  }

  corvane::testing::TempDir tmp_;
  std::optional<store::Repository> repository_;
  std::shared_ptr<platform::SimSoundPlayer> player_ = std::make_shared<platform::SimSoundPlayer>();
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  // Built from host_, which must be declared before it. Its host has no repository until SetUp
  // gives it one.
  DictationEventSink sink_{host_};
};

TEST_F(EventSink, EveryPhaseUpdatesTheBarAndReachesEveryWindow) {
  set_sounds(true);
  const std::string saved_json =
      R"({"job_id":"j-1","revision":4,"phase":{"status":"saved","dictation_id":"d-1",)"
      R"("insertion_status":"inserted"}})";
  struct Case {
    DictationPhase phase;
    // A save lists two events, the history change before the state; the other phases here list
    // one.
    std::vector<std::string> events;  // after the two bar lines and the cancel key
  } cases[] = {
      {phase::Recording{"2026-01-02T03:04:05.678Z"},
       {R"(dictation://state {"job_id":"j-1","revision":4,"phase":{"status":"recording",)"
        R"("started_at_utc":"2026-01-02T03:04:05.678Z"}})"}},
      {phase::Saved{"d-1", InsertionStatus::inserted},
       {"history://changed null", "dictation://state " + saved_json}},
      {phase::PracticeReady{}, {"dictation://state " + json::to_text(in(phase::PracticeReady{}))}},
      {phase::Error{ErrorCode::busy, std::nullopt, false},
       {R"(dictation://state {"job_id":"j-1","revision":4,"phase":{"status":"error",)"
        R"("code":"busy","transcript":null,"retryable":false}})"}},
  };
  for (const auto& c : cases) {
    sink_.publish_state(in(c.phase));
    // These three come before the events: the bar is brought up to date before a window hears of
    // the phase.
    std::vector<std::string> expected = {"bar visibility", "bar state", "cancel key"};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    // Reading the log also clears it, so each phase is compared with its own lines alone.
    EXPECT_EQ(host_->take_log(), expected) << phase_status_name(status_of(c.phase));
  }
}

TEST_F(EventSink, StartAndStopSoundsFollowTheSetting) {
  set_sounds(true);
  sink_.publish_state(in(phase::Recording{"t"}));
  sink_.publish_state(in(phase::Transcribing{}));
  ASSERT_TRUE(player_->wait_for_plays(2, testing::kPatience));
  EXPECT_EQ(played(), (std::vector<std::string>{"recording-start", "recording-stop"}));

  // Sounds off, then phases that never play: nothing. Sounds play in call order, so the one
  // sound after switching back on shows that nothing was played before it.
  set_sounds(false);
  sink_.publish_state(in(phase::Recording{"t"}));
  sink_.publish_state(in(phase::Transcribing{}));
  // Switched on before the silent phases, so that their silence comes from the phase and not from
  // the setting.
  set_sounds(true);
  for (DictationPhase silent :
       {DictationPhase(phase::Idle{}), DictationPhase(phase::Inserting{"x"}),
        DictationPhase(phase::Cancelled{}),
        DictationPhase(phase::Saved{"d", InsertionStatus::inserted})}) {
    sink_.publish_state(in(silent));
  }
  // The sound that marks the end: the two muted and four silent snapshots must add nothing, so the
  // total goes from 2 to 3.
  sink_.publish_state(in(phase::Transcribing{}));
  ASSERT_TRUE(player_->wait_for_plays(3, testing::kPatience));
  EXPECT_EQ(played(),
            (std::vector<std::string>{"recording-start", "recording-stop", "recording-stop"}));
}

TEST_F(EventSink, NoRepositoryMeansNoSoundAndUnreadableSettingsTheDefaults) {
  // Stores a record that says off. It gives the UPDATE below a row to damage, and sounds heard
  // afterwards must come from the defaults.
  set_sounds(false);
  host_->set_repository(std::nullopt);
  // Must stay silent. Had the defaults been used here as well, the list below would begin with two
  // start sounds.
  sink_.publish_state(in(phase::Recording{"t"}));
  host_->set_repository(*repository_);
  // An unreadable stored record: the load goes on with the defaults (sounds on).
  ASSERT_TRUE(repository_->with_connection([](store::Connection& c) {
    // A lone brace is not valid JSON, so the row exists but cannot be parsed.
    return c.execute_statement("UPDATE settings SET json_value = '{' WHERE key = 'app_settings'",
                               {});
  }));
  sink_.publish_state(in(phase::Recording{"t"}));
  sink_.publish_state(in(phase::Transcribing{}));
  ASSERT_TRUE(player_->wait_for_plays(2, testing::kPatience));
  EXPECT_EQ(played(), (std::vector<std::string>{"recording-start", "recording-stop"}));
  // Both events still went out each time.
  auto log = host_->take_log();
  // One snapshot without a repository and two with the damaged record make three.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.starts_with("dictation://state"); }),
            3);
}

TEST_F(EventSink, AFailedEmitIsDroppedAndTheRestStillRuns) {
  set_sounds(false);
  // The host refuses both events of the save, yet the second must still be tried after the first
  // has failed.
  host_->set_emits_succeed(false);
  sink_.publish_state(in(phase::Saved{"d-1", InsertionStatus::unverified}));
  auto log = host_->take_log();
  // Three lines for the bar and the cancel key plus two events.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[3], "history://changed null");
  EXPECT_TRUE(log[4].starts_with("dictation://state "));
  sink_.release_shortcut_state();
  EXPECT_EQ(host_->take_log(), std::vector<std::string>{"release shortcut"});
}

TEST_F(EventSink, InTheApplicationEveryWindowGetsTheEventsAndTheHooksRun) {
  set_sounds(true);
  platform::sim::RecordingWindowEvents windows({"hub", "bar"});
  app_context::ManagedServices services;
  events::EventEmitter events(windows, services);
  // Not locked: this relies on the hooks running on the thread that calls the sink.
  std::vector<std::string> hooks;
  // The hooks are matched by position: visibility, sync, release, error, cancel key. That is not
  // the order in which a publish runs them, where the cancel key comes third.
  auto host = std::make_shared<AppDictationEvents>(
      events, services,
      DictationHooks{[&] { hooks.push_back("visibility"); }, [&] { hooks.push_back("sync"); },
                     [&] { hooks.push_back("release"); }, [&] { hooks.push_back("error"); },
                     [&] { hooks.push_back("cancel key"); }});
  DictationEventSink sink(host);

  // No managed repository yet: no sound, but the events still go out.
  sink.publish_state(in(phase::Recording{"t"}));
  // From here on the sink can read the settings, so later phases may make a sound.
  services.manage(std::make_shared<store::Repository>(*repository_));
  sink.publish_state(in(phase::Saved{"d-1", InsertionStatus::inserted}));
  sink.publish_state(in(phase::Transcribing{}));
  sink.release_shortcut_state();
  sink.show_standing_error();

  using platform::sim::DeliveredEvent;
  const std::string recording = json::to_text(in(phase::Recording{"t"}));
  const std::string saved = json::to_text(in(phase::Saved{"d-1", InsertionStatus::inserted}));
  const std::string transcribing = json::to_text(in(phase::Transcribing{}));
  // One event for recording, two for the save and one for transcribing, times two windows: 8
  // deliveries. Both windows get an event before the next one is sent.
  EXPECT_EQ(windows.delivered(), (std::vector<DeliveredEvent>{
                                     {"hub", "dictation://state", recording},
                                     {"bar", "dictation://state", recording},
                                     {"hub", "history://changed", "null"},
                                     {"bar", "history://changed", "null"},
                                     {"hub", "dictation://state", saved},
                                     {"bar", "dictation://state", saved},
                                     {"hub", "dictation://state", transcribing},
                                     {"bar", "dictation://state", transcribing},
                                 }));
  // Three snapshots with three hooks each, then the two direct calls: 11 entries.
  EXPECT_EQ(hooks, (std::vector<std::string>{"visibility", "sync", "cancel key", "visibility",
                                             "sync", "cancel key", "visibility", "sync",
                                             "cancel key", "release", "error"}));
  ASSERT_TRUE(player_->wait_for_plays(1, testing::kPatience));
  // The recording came before there was a repository and a save makes no sound, so the stop sound
  // is alone.
  EXPECT_EQ(played(), std::vector<std::string>{"recording-stop"});

  // Hooks that nobody has handed over yet do nothing.
  DictationEventSink bare(std::make_shared<AppDictationEvents>(events, services));
  bare.publish_state(in(phase::Idle{}));
  bare.release_shortcut_state();
  // The idle snapshot adds one event for two windows: 8 + 2 = 10.
  EXPECT_EQ(windows.delivered().size(), 10u);
}

}  // namespace
}  // namespace corvane::dictation
