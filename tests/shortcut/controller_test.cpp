// The shortcut controller's table in hold and toggle mode, the handling around it (capture,
// poisoned lock, the cancel of a dictation of any origin), and the registrations of shortcut
// settings over the simulated hot keys.
#include "shortcut/controller.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../lib/lib_world.hpp"
#include "platform/sim/sim_global_shortcuts.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/registration.hpp"

namespace corvane::shortcut {
namespace {

using A = ShortcutAction;
using E = ShortcutKeyEvent;

struct Step {
  E event;
  A action;
};

// Feeds the events one by one into the same flags, so each event meets the state the earlier ones
// left. The answer holds one action per event, none included, so a case's actions must be as many
// as its events.
std::vector<A> run(ControllerFlags& flags, const std::vector<E>& events) {
  std::vector<A> actions;
  for (E event : events) actions.push_back(apply_shortcut_event(flags, event));
  return actions;
}

TEST(ShortcutTable, SequencesInHoldAndToggleMode) {
  struct Case {
    const char* name;
    ControllerFlags start;
    std::vector<E> events;
    std::vector<A> actions;
  };
  // In the start flags the first value is toggle mode and the second is active; empty braces mean
  // hold mode with nothing running. The two modes part on the release: in hold mode press and
  // release give start and stop, while in toggle mode the release gives none and the second press
  // gives stop. A cancel clears active too, which is why the release after it gives none instead
  // of a stop.
  const std::vector<Case> cases = {
      {"hold: press, repeated press, release",
       {},
       {E::pressed, E::pressed, E::released},
       {A::start, A::none, A::stop}},
      {"hold: a release without a press", {}, {E::released}, {A::none}},
      {"hold: a press after a stop it did not see starts again",
       {false, true, false},
       {E::pressed},
       {A::start}},
      {"toggle: press, release, press, release",
       {true, false, false},
       {E::pressed, E::released, E::pressed, E::released},
       {A::start, A::none, A::stop, A::none}},
      {"toggle: a repeated press while down",
       {true, false, false},
       {E::pressed, E::pressed},
       {A::start, A::none}},
      {"toggle: active left from before gives stop", {true, true, false}, {E::pressed}, {A::stop}},
      {"cancel while active, then nothing to cancel",
       {false, false, false},
       {E::pressed, E::cancel, E::cancel, E::released},
       {A::start, A::cancel, A::none, A::none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because run() changes the flags and the cases are const.
    ControllerFlags flags = c.start;
    EXPECT_EQ(run(flags, c.events), c.actions);
  }
}

// The function key stays in hold mode even when the settings say toggle: the third case asks for
// toggle and expects false.
TEST(ShortcutTable, TheModeFollowsTheSettingsAndTheFunctionKeyIsAlwaysHeld) {
  struct Case {
    std::string shortcut;
    settings::ShortcutMode mode;
    bool toggle;
  };
  for (const Case& c : {Case{"Option+Space", settings::ShortcutMode::toggle, true},
                        Case{"Option+Space", settings::ShortcutMode::hold, false},
                        Case{"Fn", settings::ShortcutMode::toggle, false}}) {
    // A fresh controller per case with both flags raised beforehand, so that the checks can tell a
    // flag that was cleared (pressed) from one that was kept (active).
    ShortcutController controller;
    (*controller.flags.lock())->active = true;
    (*controller.flags.lock())->pressed = true;
    settings::AppSettings s;
    s.shortcut = c.shortcut;
    s.shortcut_mode = c.mode;
    set_shortcut_mode(controller, s);
    // One guard serves the three reads. It is declared after the controller, so it lets go of the
    // lock before the controller is destroyed.
    auto flags = controller.flags.lock();
    EXPECT_EQ((*flags)->toggle_mode, c.toggle) << c.shortcut;
    EXPECT_FALSE((*flags)->pressed);
    EXPECT_TRUE((*flags)->active) << "active is kept";
  }
}

class ShortcutHandling : public lib::testing::LibWorld {
 protected:
  // Both objects are handed to the services because some calls receive only the app:
  // release_shortcut_state() reaches the controller through it, and handle_shortcut_event() finds
  // the capture flag of the runtime that way.
  void SetUp() override {
    services.manage(controller);
    services.manage(runtime);
    start();
  }
  // Settles the shell before reading, so that announcements still under way are counted. It uses
  // EXPECT and not ASSERT because a gtest ASSERT cannot be used in a function that returns a
  // value.
  std::vector<std::string> actions() {
    EXPECT_TRUE(shell.settle());
    return payloads("hub", "shortcut://action");
  }

  // Shared with the services, so a test sets and reads the very objects the handling works on.
  std::shared_ptr<ShortcutController> controller = std::make_shared<ShortcutController>();
  std::shared_ptr<ShortcutRuntime> runtime = std::make_shared<ShortcutRuntime>();
};

// Three events, two announcements: the repeated press gives none, and none is not sent. The
// payloads are JSON strings, hence the inner quotes.
TEST_F(ShortcutHandling, PressAndReleaseAreAnnouncedToTheWindows) {
  handle_shortcut_event(app, *controller, E::pressed);
  handle_shortcut_event(app, *controller, E::pressed);
  handle_shortcut_event(app, *controller, E::released);
  EXPECT_EQ(actions(), (std::vector<std::string>{"\"start\"", "\"stop\""}));
}

// The flags must stay down as well as the hub silent: a press remembered here would make the first
// real press after the capture look like a repeat, which starts nothing.
TEST_F(ShortcutHandling, WhileCaptureIsOnAPressChangesNothingAndSendsNothing) {
  runtime->capture_active = true;
  handle_shortcut_event(app, *controller, E::pressed);
  EXPECT_TRUE(actions().empty());
  EXPECT_FALSE((*controller->flags.lock())->pressed);
  EXPECT_FALSE((*controller->flags.lock())->active);
}

// The same press sends a start in the tests above; with the lock poisoned it is dropped and the
// call still returns normally.
TEST_F(ShortcutHandling, APoisonedControllerIgnoresEvents) {
  controller->flags.poison();
  handle_shortcut_event(app, *controller, E::pressed);
  EXPECT_TRUE(actions().empty());
}

TEST_F(ShortcutHandling, ACancelWithNothingRunningSendsNothing) {
  handle_shortcut_event(app, *controller, E::cancel);
  EXPECT_TRUE(actions().empty());
}

// The press goes to the controller directly and no function key is ever down, yet idle is
// announced: the release reports the mode without regard to how the dictation began.
TEST_F(ShortcutHandling, ReleasingTheShortcutStateForgetsTheDictationAndShowsIdle) {
  handle_shortcut_event(app, *controller, E::pressed);
  release_shortcut_state(app);
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(payloads("hub", "shortcut://function-recording-mode"),
            std::vector<std::string>{"\"idle\""});
  EXPECT_FALSE((*controller->flags.lock())->active);
}

// Whole modifier names only: a key that merely begins like one keeps its name.
TEST(ShortcutRegistration, LabelsNameTheKeysAsThisDesktopsKeyboards) {
  const std::pair<const char*, const char*> cases[] = {
      {"Option+Space", "Alt+Space"},
      {"Command+Control+Shift+D", "Super+Ctrl+Shift+D"},
      {"Ctrl+F5", "Ctrl+F5"},
      {"Control+OptionX", "Ctrl+OptionX"},
      {"Fn", "fn"},
      {"", ""},
  };
  for (const auto& [stored, label] : cases) EXPECT_EQ(shortcut_label(stored), label) << stored;
}

// Unlike the label, the registration form replaces Option inside a longer name too: OptionX
// becomes AltX here and stays OptionX in the label.
TEST(ShortcutRegistration, FormsAndSameness) {
  EXPECT_EQ(registration_form("Option+Space"), "Alt+Space");
  EXPECT_EQ(registration_form("Ctrl+Option+OptionX"), "Ctrl+Alt+AltX");
  EXPECT_EQ(registration_form("option+Space"), "option+Space") << "exact case only";
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The order of the modifiers does not count, but their set does. A combination with an unknown
  // modifier still equals itself, and differs from another one by its key.
  for (const Case& c :
       {Case{"Option+Space", "Alt+Space", true}, Case{"Shift+Ctrl+K", "Ctrl+Shift+K", true},
        Case{"Ctrl+K", "Ctrl+Shift+K", false}, Case{"Fn", "Fn", true},
        Case{"Fn", "Alt+Space", false}, Case{"Bogus+Q", "Bogus+Q", true},
        Case{"Bogus+Q", "Bogus+W", false}}) {
    EXPECT_EQ(same_registration(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

class ShortcutSettingsRegistration : public lib::testing::LibWorld {
 protected:
  void SetUp() override { start(); }
  // Built on the shell of the base class, which exists before it and outlives it. gtest makes a
  // new fixture for each test, so calls() starts empty.
  platform::sim::SimGlobalShortcuts hot_keys{shell};
};

// Both spellings give Alt+Space, so neither the new registration nor the removal of the old one
// may reach the hot keys. A removal that compared the stored text would drop the combination still
// in use.
TEST_F(ShortcutSettingsRegistration, TheOptionFormOfTheSameKeysIsNoChange) {
  ASSERT_TRUE(register_shortcut(hot_keys, "Option+Space"));
  EXPECT_TRUE(register_new_shortcut(hot_keys, "Option+Space", "Alt+Space"));
  unregister_old_shortcut(hot_keys, "Option+Space", "Alt+Space");
  EXPECT_EQ(hot_keys.calls(), std::vector<std::string>{"register Alt+Space"});
  EXPECT_TRUE(hot_keys.is_registered("Alt+Space"));
}

// The new combination is tried while the old one is still registered, so a refusal costs the user
// nothing. The old one is looked up as Shift+Ctrl+K though it was registered as Ctrl+Shift+K,
// since the order of modifiers does not count here either.
TEST_F(ShortcutSettingsRegistration, ATakenCombinationIsAConflictAndTheOldOneStays) {
  ASSERT_TRUE(register_shortcut(hot_keys, "Ctrl+Shift+K"));
  hot_keys.hold_elsewhere("Ctrl+Alt+J");
  auto registered = register_new_shortcut(hot_keys, "Ctrl+Shift+K", "Ctrl+Alt+J");
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), ErrorCode::shortcut_conflict);
  EXPECT_TRUE(hot_keys.is_registered("Shift+Ctrl+K"));
  EXPECT_FALSE(hot_keys.is_registered("Ctrl+Alt+J"));
}

TEST_F(ShortcutSettingsRegistration, TheFunctionKeyIsNeverRegistered) {
  EXPECT_TRUE(register_shortcut(hot_keys, "Fn"));
  // From a combination to the function key: nothing new, the old one goes after the save.
  ASSERT_TRUE(register_shortcut(hot_keys, "Ctrl+K"));
  EXPECT_TRUE(register_new_shortcut(hot_keys, "Ctrl+K", "Fn"));
  unregister_old_shortcut(hot_keys, "Ctrl+K", "Fn");
  // And back: the combination is registered, nothing is unregistered.
  EXPECT_TRUE(register_new_shortcut(hot_keys, "Fn", "Ctrl+K"));
  unregister_old_shortcut(hot_keys, "Fn", "Ctrl+K");
  // Of the six calls above only three leave a trace: the plain registration of Ctrl+K, its removal
  // after the change to Fn, and its registration on the way back.
  EXPECT_EQ(hot_keys.calls(),
            (std::vector<std::string>{"register Ctrl+K", "unregister Ctrl+K", "register Ctrl+K"}));
}

// Between the two calls both combinations are registered. The undo takes the same old and new pair
// as the registration and removes only the new one.
TEST_F(ShortcutSettingsRegistration, UndoingANewRegistrationLeavesTheOldOne) {
  ASSERT_TRUE(register_shortcut(hot_keys, "Ctrl+K"));
  ASSERT_TRUE(register_new_shortcut(hot_keys, "Ctrl+K", "Ctrl+J"));
  unregister_new_shortcut(hot_keys, "Ctrl+K", "Ctrl+J");
  EXPECT_TRUE(hot_keys.is_registered("Ctrl+K"));
  EXPECT_FALSE(hot_keys.is_registered("Ctrl+J"));
}

TEST_F(ShortcutSettingsRegistration, PressesReachTheHandlerOnTheMainThread) {
  std::vector<std::string> seen;
  // The handler fills a local vector by reference, so the shell must settle before the test reads
  // it and leaves.
  hot_keys.set_handler([&](const platform::Accelerator& key,
                           platform::GlobalShortcuts::KeyState s) {
    EXPECT_TRUE(shell.is_main_thread());
    seen.push_back(key.key + (s == platform::GlobalShortcuts::KeyState::pressed ? " down" : " up"));
  });
  EXPECT_FALSE(hot_keys.press("Ctrl+K")) << "not registered";
  ASSERT_TRUE(register_shortcut(hot_keys, "Ctrl+K"));
  EXPECT_TRUE(hot_keys.press("Ctrl+K"));
  EXPECT_TRUE(hot_keys.release("Ctrl+K"));
  ASSERT_TRUE(shell.settle());
  // The key arrives in lower case and without its modifiers, which travel apart from it in the
  // accelerator. The press before the registration left no entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"k down", "k up"}));
}

}  // namespace
}  // namespace corvane::shortcut
