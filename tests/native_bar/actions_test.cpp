// The bar's actions: the code table, what each action does to the dictation, the shortcut's
// state, the language and the windows, over the simulated shell with the application's windows
// and a coordinator that the test puts into a phase.
#include "native_bar/actions.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../dictation/dictation_fixture.hpp"
#include "../lib/lib_world.hpp"
#include "../transcription/fake_engine.hpp"
#include "app_context/service_lookups.hpp"
#include "dictation/cancel.hpp"
#include "dictation/control_thread.hpp"
#include "settings/store.hpp"
#include "settings/write_lock.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "transcription/registry.hpp"
#include "windows/close_states.hpp"

namespace corvane::native_bar {
namespace {

using corvane::testing::eventually;

using namespace std::chrono_literals;
using dictation::PhaseStatus;
using K = BarActionKind;

// Maps the numbers and optional text that the bar sends to actions. Only code 5 uses its payload:
// without one it is dropped, while code 1 ignores the text it is given. A byte that is not valid
// UTF-8 becomes U+FFFD, so "de\xff" ends in EF BF BD. Codes 0, 6, 13 and the largest value yield
// no action.
TEST(BarActionCodes, EachCodeHasItsActionAndTheRestAreDropped) {
  struct Case {
    std::uint32_t code;
    const char* payload;
    std::optional<BarAction> action;
  };
  const std::vector<Case> cases = {
      {0, nullptr, std::nullopt},
      {1, "ignored", BarAction{K::next_language, ""}},
      {2, nullptr, BarAction{K::toggle_dictation, ""}},
      {3, nullptr, BarAction{K::cancel_recording, ""}},
      {4, nullptr, BarAction{K::accept_recording, ""}},
      {5, "de-DE", BarAction{K::select_language, "de-DE"}},
      {5, nullptr, std::nullopt},
      {5, "de\xff", BarAction{K::select_language, "de\xEF\xBF\xBD"}},
      {6, nullptr, std::nullopt},
      {7, nullptr, BarAction{K::hub_language_settings, ""}},
      {8, nullptr, BarAction{K::toggle_scratchpad, ""}},
      {9, nullptr, BarAction{K::open_notetaker_note, ""}},
      {10, nullptr, BarAction{K::pause_meeting, ""}},
      {11, nullptr, BarAction{K::stop_meeting, ""}},
      {12, nullptr, BarAction{K::resume_meeting, ""}},
      {13, nullptr, std::nullopt},
      {0xffffffffu, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // Adds the code to each failure message, as the comparison itself does not tell which row
    // failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(bar_action_from_code(c.code, c.payload), c.action);
  }
}

// A null view makes the installation fail, which has to come back as an error text instead of a
// crash. The world is built by hand here, since the fixture below starts windows that this test
// does not need.
TEST(BarInstall, AViewThatCannotBeInstalledIsAnErrorAndStartsNothing) {
  corvane::testing::SimWorld world;
  app_context::ManagedServices services;
  platform::ShellWindowEvents window_events{world.shell};
  events::EventEmitter events{window_events, services};
  runtime::Runtime runtime{{.name_prefix = "test", .workers = 1, .blocking_threads = 1}};
  corvane::testing::FakeInsertionHost host{world.clock};
  app_context::AppHooks hooks;
  app_context::AppHandle app{services, runtime, events, host, hooks, world.platform};
  auto installed = install_native_bar(app, nullptr);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "GTK did not install the Velloth bar view");
  // Code 2 is a valid action, so the missing context is what has to stop it, not the code table.
  bar_action_callback(2, nullptr, nullptr);  // no context: nothing to queue
  runtime.shutdown();
}

// Joins the application's windows and services with a dictation whose phase, audio clock and
// recorder the test controls. The members declared here are the objects that the actions find
// through the services; the tests keep their own pointers to them in order to set up and inspect
// the same state.
class BarActions : public lib::testing::LibWorld, public dictation::testing::DictationWorld {
 protected:
  void SetUp() override {
    // The fixture's repository, shared without ownership.
    repository = std::shared_ptr<store::Repository>(std::shared_ptr<void>(), &*repository_);
    // The services get the same objects that the test holds, so a change made by an action shows
    // up directly in the members.
    services.manage(repository);
    services.manage(coordinator_);
    services.manage(write_lock);
    services.manage(controller);
    services.manage(runtime_state);
    std::vector<std::unique_ptr<transcription::SpeechEngine>> engines;
    engines.push_back(std::make_unique<transcription::testing::FakeEngine>("test/engine"));
    registry =
        std::make_shared<transcription::SpeechModelRegistry>(std::move(engines), "test/engine");
    services.manage(registry);
    // Comes last, so that the windows start with all the services above already registered.
    start_app_windows();
  }
  // The dictation's jobs end before the coordinator they work on.
  void TearDown() override { runtime.shutdown(); }

  // Writes the current language and the saved list in one go. The assertion leaves this helper
  // alone, so a failed save is reported while the calling test carries on.
  void store_languages(std::string current, std::vector<std::string> saved) {
    settings::AppSettings s;
    s.language = settings::LanguageChoice::specific(std::move(current));
    s.saved_languages = std::move(saved);
    ASSERT_TRUE(settings::save_app_settings(*repository, s));
  }
  // Loads the settings afresh on each call, so the tests see what was really stored and not a
  // cached value.
  std::optional<std::string> stored_language() {
    return settings::load_app_settings(*repository)->language.language;
  }

  std::shared_ptr<store::Repository> repository;
  std::shared_ptr<settings::SettingsWriteLock> write_lock =
      std::make_shared<settings::SettingsWriteLock>();
  std::shared_ptr<shortcut::ShortcutController> controller =
      std::make_shared<shortcut::ShortcutController>();
  std::shared_ptr<shortcut::ShortcutRuntime> runtime_state =
      std::make_shared<shortcut::ShortcutRuntime>();
  std::shared_ptr<transcription::SpeechModelRegistry> registry;
};

// Moving on follows the order of the saved list and wraps: en-US, de-DE, fr-FR, then en-US again.
// A choice outside the list is ignored. Both work in the idle, saved and error phases and do
// nothing while recording or transcribing, so a running dictation keeps its language.
TEST_F(BarActions, TheLanguageMovesOnOrIsChosenOnlyOutsideADictation) {
  struct Case {
    const char* name;
    PhaseStatus phase;
    std::string current;
    BarAction action;
    std::string expected;
  };
  const std::vector<std::string> saved = {"en-US", "de-DE", "fr-FR"};
  // Each action is written out as a BarAction: from bare braces, GCC 12's optimiser reports the
  // action's language as maybe uninitialised where the table is destroyed.
  const std::vector<Case> cases = {
      {"next wraps to the first", PhaseStatus::idle, "fr-FR", BarAction{K::next_language, ""},
       "en-US"},
      {"next", PhaseStatus::saved, "en-US", BarAction{K::next_language, ""}, "de-DE"},
      {"not while recording", PhaseStatus::recording, "en-US", BarAction{K::next_language, ""},
       "en-US"},
      {"not while transcribing", PhaseStatus::transcribing, "en-US",
       BarAction{K::next_language, ""}, "en-US"},
      {"select a saved one", PhaseStatus::error, "en-US", BarAction{K::select_language, "fr-FR"},
       "fr-FR"},
      {"select one not saved", PhaseStatus::idle, "en-US", BarAction{K::select_language, "it-IT"},
       "en-US"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_languages(c.current, saved);
    // The engines start from the same language as the settings. After a refused action both must
    // still hold it, and after an accepted one both must have moved, so a change that reaches just
    // one side fails.
    registry->apply_language_settings(c.current, saved);
    put_in_phase(c.phase);
    carry_out(app, c.action);
    EXPECT_EQ(stored_language(), c.expected);
    EXPECT_EQ(**registry->locale().lock(), std::optional<std::string>(c.expected))
        << "the engines follow the stored language";
  }

  // Held by a settings update that failed: nothing changes.
  put_in_phase(PhaseStatus::idle);
  // The last case leaves en-US stored, so a move would show as de-DE. Nothing here undoes the
  // poisoning, which is why this step ends the test.
  write_lock->lock.poison();
  carry_out(app, {K::next_language, ""});
  EXPECT_EQ(stored_language(), "en-US");
}

// The flags read as toggle mode, active, pressed. Cancelling an active dictation clears the last
// two; with nothing active the press stays, yet the dictation is still cancelled. Accepting in
// toggle mode clears just the press, while accepting a held press also ends the active state.
TEST_F(BarActions, CancelAndAcceptEndThePressAndReachTheDictation) {
  struct Case {
    const char* name;
    BarActionKind kind;
    shortcut::ControllerFlags before;
    shortcut::ControllerFlags after;
    PhaseStatus phase_after;
  };
  const std::vector<Case> cases = {
      {"cancel of a running dictation",
       K::cancel_recording,
       {false, true, true},
       {false, false, false},
       PhaseStatus::cancelled},
      {"cancel with nothing active keeps the press",
       K::cancel_recording,
       {false, false, true},
       {false, false, true},
       PhaseStatus::cancelled},
      {"accept in toggle mode ends the press only",
       K::accept_recording,
       {true, true, true},
       {true, true, false},
       PhaseStatus::saved},
      {"accept of a held press ends it",
       K::accept_recording,
       {false, true, true},
       {false, false, false},
       PhaseStatus::saved},
  };
  add_microphone(0.3f, 60000ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_in_phase(PhaseStatus::idle);
    // The audio clock runs on from case to case, so the limit of one second is counted from its
    // present time and not from zero.
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(audio_clock_.now());
    ASSERT_TRUE(DictationWorld::start(now + 1000ms));
    reach_hold();
    **controller->flags.lock() = c.before;
    (*runtime_state->state.lock())->key_down = true;
    carry_out(app, {c.kind, ""});
    // Read straight after the call, without waiting: the flags have to be settled when carry_out
    // returns, although the dictation itself may still be finishing.
    auto flags = **controller->flags.lock();
    EXPECT_EQ(flags.toggle_mode, c.after.toggle_mode);
    EXPECT_EQ(flags.active, c.after.active);
    EXPECT_EQ(flags.pressed, c.after.pressed);
    // Holds for each case, even the one that keeps the press.
    EXPECT_FALSE((**runtime_state->state.lock()).key_down) << "the function key is reset";
    // A cancel ends as cancelled; an accepted recording goes through the pipeline to its end.
    EXPECT_TRUE(eventually([&] {
      auto status = dictation::status_of(dictation::snapshot(*coordinator_).phase);
      // A cancel has to arrive at exactly this phase. For an accept, the wait is over once the
      // phase is none of recording, transcribing and inserting.
      if (c.phase_after == PhaseStatus::cancelled) return status == PhaseStatus::cancelled;
      return status != PhaseStatus::recording && status != PhaseStatus::transcribing &&
             status != PhaseStatus::inserting;
    })) << "the dictation did not end";
    // Lifts the limit on the audio clock before the recorder is stopped; the next case sets its
    // own from wherever the clock then stands.
    audio_clock_.set_horizon(Clock::Duration::max());
    (void)audio::stop_recorder(*recorder_);
  }
}

// The bar's dictation button goes through the control thread as the shortcut does, except while
// an error stands: then it brings the hub up, where the error is, and sends the thread nothing.
TEST_F(BarActions, TheDictationToggleShowsAStandingErrorInTheHubAndStartsNothing) {
  // Not owned by the services: the test ends it, which waits until what was posted is handled.
  auto control = std::make_unique<dictation::ControlThread>(
      services, [](std::function<void()>) { return false; });
  // The empty owner makes this a plain pointer, so control.reset() below really ends the thread.
  // After that the services still hold the old address, and no further action may be carried out
  // in this test.
  services.manage(std::shared_ptr<dictation::ControlThread>(std::shared_ptr<void>(), &*control));
  add_microphone(0.3f, 60000ms);

  // Outside an error the button reaches the thread, which starts a recording.
  put_in_phase(PhaseStatus::idle);
  // The recording is started by the control thread and not by the fixture's start(), so the test
  // sets the limit of the audio clock itself, before the button is pressed.
  audio_clock_.set_horizon(
      std::chrono::duration_cast<std::chrono::milliseconds>(audio_clock_.now()) + 1000ms);
  carry_out(app, {K::toggle_dictation, ""});
  // The button merely posts to the other thread, so the phase changes some time after carry_out
  // has returned.
  ASSERT_TRUE(eventually([&] {
    return dictation::status_of(dictation::snapshot(*coordinator_).phase) == PhaseStatus::recording;
  })) << "the button started no recording";
  // Ends the first recording so that the second half starts without one.
  ASSERT_TRUE(dictation::cancel(*coordinator_));
  audio_clock_.set_horizon(Clock::Duration::max());

  // The hub is hidden first; if it were still showing, its visibility below would prove nothing.
  shell.request_close("hub");
  ASSERT_TRUE(shell.settle());
  ASSERT_FALSE(shell.window("hub")->visible);
  put_in_phase(PhaseStatus::error);
  // Taken after the phase is put to error, as are the resets of the listener, so that neither the
  // setup nor the first recording counts as an effect of the button.
  const auto before = dictation::snapshot(*coordinator_);
  listener_->clear();
  listener_->releases = 0;
  listener_->errors_shown = 0;
  carry_out(app, {K::toggle_dictation, ""});
  ASSERT_TRUE(shell.settle());
  EXPECT_TRUE(shell.window("hub")->visible) << "the hub did not come up on the error";
  // Ending the thread waits for whatever was posted to it. Without this the checks below could run
  // before a wrongly sent start was handled, and pass.
  control.reset();
  EXPECT_EQ(dictation::snapshot(*coordinator_), before);
  // A start that reached the thread would have been refused there, releasing the shortcut.
  EXPECT_EQ(listener_->releases.load(), 0) << "the button sent the thread a start";
  EXPECT_EQ(listener_->errors_shown.load(), 0) << "the button sent the thread a start";
  EXPECT_TRUE(listener_->published().empty());
}

// Showing the scratchpad also calls off a quit that is under way: its own approval is withdrawn
// and the notetaker's pending close request is cancelled. Once it is showing, the same action
// merely asks its page to close.
TEST_F(BarActions, TheScratchpadComesUpWithTheKeyboardOrIsAskedToClose) {
  auto scratchpad = app_context::lookup_scratchpad_window(services);
  auto notetaker = app_context::lookup_notetaker_window(services);
  scratchpad->quit_approved = true;
  {
    // The inner block releases the lock before the action runs, as the action has to deal with
    // this same pending request. Its id, 4, must come back in the cancellation below.
    auto close = notetaker->close.lock();
    (*close)->pending = true;
    (*close)->request_id = 4;
  }
  carry_out(app, {K::toggle_scratchpad, ""});
  ASSERT_TRUE(shell.settle());
  auto window = shell.window("scratchpad");
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
  EXPECT_EQ(window->level, platform::WindowLevel::floating);
  EXPECT_FALSE(scratchpad->quit_approved);
  const std::string cancelled = R"({"quit":true,"request_id":4,"cancelled":true})";
  // Both the notetaker and the hub hear of the cancellation, exactly once each, while the
  // scratchpad gets no request to close as it comes up.
  EXPECT_EQ(payloads("notetaker", "notetaker://close-request"),
            std::vector<std::string>({cancelled}));
  EXPECT_EQ(payloads("hub", "notetaker://close-request"), std::vector<std::string>({cancelled}));
  EXPECT_TRUE(payloads("scratchpad", "scratchpad://close-request").empty());

  // Shown: only its page is asked to close it.
  carry_out(app, {K::toggle_scratchpad, ""});
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(payloads("scratchpad", "scratchpad://close-request"),
            std::vector<std::string>({"false"}));
  EXPECT_TRUE(payloads("hub", "scratchpad://close-request").empty());
  EXPECT_TRUE(shell.window("scratchpad")->visible) << "the page closes it when it has saved";

  // While the application quits nothing comes up.
  ASSERT_TRUE(shell.on_main([&] { (void)shell.hide_window("scratchpad"); }));
  // The scratchpad has just been hidden, so the toggle would normally show it. The approval to
  // exit is set on the notetaker, and that alone must hold the scratchpad back.
  notetaker->exit_approved = true;
  carry_out(app, {K::toggle_scratchpad, ""});
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.window("scratchpad")->visible);
}

// With the hub closed beforehand, the action has two things to do: bring the window up and tell
// its page where to go. The page gets one intent that names both the settings and the languages
// editor.
TEST_F(BarActions, TheLanguageSettingsBringTheHubUpOnTheLanguagesEditor) {
  shell.request_close("hub");
  ASSERT_TRUE(shell.settle());
  ASSERT_FALSE(shell.window("hub")->visible);
  carry_out(app, {K::hub_language_settings, ""});
  ASSERT_TRUE(shell.settle());
  EXPECT_TRUE(shell.window("hub")->visible);
  EXPECT_EQ(payloads("hub", "navigation://intent"),
            std::vector<std::string>({R"({"destination":"settings","editor":"languages"})"}));
}

}  // namespace
}  // namespace corvane::native_bar
