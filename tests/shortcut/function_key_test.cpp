// The function key's state machine: hold, tap and double tap around the 300 ms threshold, hands-
// free recording, capture, the key while it is not the shortcut, resets and stale windows, and
// the event thread's windows on a virtual clock.
#include "shortcut/function_key.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../lib/lib_world.hpp"

namespace corvane::shortcut {
namespace {

using corvane::testing::eventually;

using namespace std::chrono_literals;
using Kind = FunctionKeyOutcome::Kind;

FunctionKeyOutcome none() { return {}; }
// These helpers build the expected outcomes, so that each check is a single comparison; the
// default outcome stands for nothing to do.
FunctionKeyOutcome key(ShortcutKeyEvent event) { return {Kind::key_event, event, 0}; }
// The generation is what matters here: it names the tap window to be timed, and the end of that
// window must carry the same number to count.
FunctionKeyOutcome timer(std::uint64_t generation) {
  return {Kind::start_timer, ShortcutKeyEvent::pressed, generation};
}
FunctionKeyOutcome capture() { return {Kind::capture, ShortcutKeyEvent::pressed, 0}; }

// One message at a time, at a time in ms; answers the outcome and the mode after it.
struct Machine {
  // Open to the tests, which switch capture, poison the lock and reset the state directly.
  ShortcutRuntime runtime;
  explicit Machine(bool enabled = true) { runtime.function_key_enabled = enabled; }
  FunctionKeyOutcome down(std::int64_t at_ms) { return key_signal(kKeyDown, at_ms); }
  FunctionKeyOutcome up(std::int64_t at_ms) { return key_signal(kKeyUp, at_ms); }
  // Takes the raw state so that a reset can be sent the same way as a press or release. The time
  // is an argument and no clock is read, so a test can place a signal exactly on either side of
  // the threshold.
  FunctionKeyOutcome key_signal(std::uint8_t state, std::int64_t at_ms) {
    return process_function_key_event(runtime, {FunctionKeyEvent::Kind::key, state, 0},
                                      std::chrono::milliseconds(at_ms));
  }
  // No timer runs in this machine: a start_timer outcome is only an answer, and the test itself
  // reports the end of the window. The key state in the message is a filler.
  FunctionKeyOutcome window_ends(std::uint64_t generation, std::int64_t at_ms) {
    return process_function_key_event(runtime, {FunctionKeyEvent::Kind::timer, kKeyUp, generation},
                                      std::chrono::milliseconds(at_ms));
  }
  FunctionRecordingMode mode() { return shortcut_runtime_mode(runtime); }
};

// The limit belongs to the hold: 300 ms gives released and idle, 299 ms opens window 1. After a
// tap the mode stays held, because a second tap may still come.
TEST(FunctionKeyMachine, AReleaseAtThreeHundredMillisecondsOrLaterIsAHoldAndAnEarlierOneATap) {
  struct Case {
    std::int64_t released_at_ms;
    FunctionKeyOutcome outcome;
  };
  for (const Case& c :
       {Case{300, key(ShortcutKeyEvent::released)}, Case{1300, key(ShortcutKeyEvent::released)},
        Case{299, timer(1)}, Case{0, timer(1)}}) {
    SCOPED_TRACE("released at " + std::to_string(c.released_at_ms) + " ms");
    Machine m;
    EXPECT_EQ(m.down(0), key(ShortcutKeyEvent::pressed));
    EXPECT_EQ(m.mode(), FunctionRecordingMode::held);
    EXPECT_EQ(m.up(c.released_at_ms), c.outcome);
    EXPECT_EQ(m.mode(), c.outcome.kind == Kind::start_timer ? FunctionRecordingMode::held
                                                            : FunctionRecordingMode::idle);
  }
}

// The release reads 600 ms before the press. A difference taken as unsigned would be huge and pass
// for a hold.
TEST(FunctionKeyMachine, AClockThatReadsEarlierThanThePressCountsAsATap) {
  Machine m;
  EXPECT_EQ(m.down(1000), key(ShortcutKeyEvent::pressed));
  EXPECT_EQ(m.up(400), timer(1));
}

// The press at 0 has already started a dictation, so a tap left alone must end it. The window
// opened at 100 ends at 400 and answers cancel, not released, which would stop the recording as a
// hold does.
TEST(FunctionKeyMachine, AShortTapAloneCancelsWhenItsWindowEnds) {
  Machine m;
  m.down(0);
  ASSERT_EQ(m.up(100), timer(1));
  EXPECT_EQ(m.window_ends(1, 400), key(ShortcutKeyEvent::cancel));
  EXPECT_EQ(m.mode(), FunctionRecordingMode::idle);
}

// The second press at 250 falls inside the window that runs from 100 to 400. Its release at 300
// opens no window of its own and stops nothing, although it comes only 50 ms later.
TEST(FunctionKeyMachine, ADoubleTapGoesHandsFreeUntilTheNextPressStopsIt) {
  Machine m;
  EXPECT_EQ(m.down(0), key(ShortcutKeyEvent::pressed));
  ASSERT_EQ(m.up(100), timer(1));
  EXPECT_EQ(m.down(250), none()) << "the first press's dictation goes on";
  EXPECT_EQ(m.mode(), FunctionRecordingMode::autonomous);
  EXPECT_EQ(m.up(300), none());
  EXPECT_EQ(m.window_ends(1, 400), none()) << "the window was closed by the second press";
  EXPECT_EQ(m.mode(), FunctionRecordingMode::autonomous);

  EXPECT_EQ(m.down(5000), key(ShortcutKeyEvent::released)) << "the press ends hands-free";
  EXPECT_EQ(m.mode(), FunctionRecordingMode::idle) << "idle at once, with the key still down";
  EXPECT_EQ(m.up(5100), none()) << "its release is ignored";
  EXPECT_EQ(m.mode(), FunctionRecordingMode::idle);
  EXPECT_EQ(m.down(6000), key(ShortcutKeyEvent::pressed)) << "and the next press starts again";
}

TEST(FunctionKeyMachine, RepeatedSignalsChangeNothing) {
  Machine m;
  EXPECT_EQ(m.down(0), key(ShortcutKeyEvent::pressed));
  EXPECT_EQ(m.down(50), none());
  EXPECT_EQ(m.up(400), key(ShortcutKeyEvent::released));
  EXPECT_EQ(m.up(450), none());
}

// Without the generation, the late message at 1150 would cancel the second tap 250 ms before its
// own window ends at 1400.
TEST(FunctionKeyMachine, AStaleWindowDoesNothing) {
  Machine m;
  m.down(0);
  ASSERT_EQ(m.up(100), timer(1));
  ASSERT_EQ(m.window_ends(1, 400), key(ShortcutKeyEvent::cancel));
  m.down(1000);
  ASSERT_EQ(m.up(1100), timer(2)) << "the next tap opens a newer window";
  EXPECT_EQ(m.window_ends(1, 1150), none()) << "a late message of the first window";
  EXPECT_EQ(m.window_ends(2, 1400), key(ShortcutKeyEvent::cancel));
  EXPECT_EQ(m.window_ends(2, 1401), none()) << "a window ends once";
}

// The release after 50 ms would be a tap on an enabled key; here it opens no window and the mode
// goes straight to idle.
TEST(FunctionKeyMachine, WhileItIsNotTheShortcutTheKeyIsFollowedButStartsNothing) {
  Machine m(/*enabled=*/false);
  EXPECT_EQ(m.down(0), none());
  EXPECT_EQ(m.mode(), FunctionRecordingMode::held);
  EXPECT_EQ(m.up(50), none());
  EXPECT_EQ(m.mode(), FunctionRecordingMode::idle);
}

TEST(FunctionKeyMachine, CaptureTakesThePressAndItsReleaseEvenAfterCaptureEnded) {
  for (bool enabled : {true, false}) {
    Machine m(enabled);
    m.runtime.capture_active = true;
    EXPECT_EQ(m.down(0), capture());
    EXPECT_EQ(m.mode(), FunctionRecordingMode::held);
    // Capture ends between press and release on purpose. A release judged by this flag alone would
    // count as a 50 ms tap and open a window, so the press itself has to be remembered as
    // captured.
    m.runtime.capture_active = false;
    EXPECT_EQ(m.up(50), none()) << "the captured press's release sends nothing";
    EXPECT_EQ(m.mode(), FunctionRecordingMode::idle);
    // The mark of the captured press goes with its release: the next press is an ordinary one
    // again.
    EXPECT_EQ(m.down(100), enabled ? key(ShortcutKeyEvent::pressed) : none());
  }
}

TEST(FunctionKeyMachine, AResetReleasesOnlyAnEngagedEnabledKeyAndEndsOpenWindows) {
  Machine held;
  held.down(0);
  EXPECT_EQ(reset_function_key_state(held.runtime), key(ShortcutKeyEvent::released));
  EXPECT_EQ(held.mode(), FunctionRecordingMode::idle);

  // The key is already up, but its dictation goes on until the window ends, so the reset still has
  // to answer released. This one goes through the signal, the others call the reset directly.
  Machine tapped;
  tapped.down(0);
  ASSERT_EQ(tapped.up(100), timer(1));
  EXPECT_EQ(tapped.key_signal(kKeyReset, 150), key(ShortcutKeyEvent::released));
  EXPECT_EQ(tapped.window_ends(1, 400), none()) << "the reset raised the generation";

  Machine quiet;
  EXPECT_EQ(reset_function_key_state(quiet.runtime), none());

  // The key is down but started nothing, so there is nothing to release; only the mode goes back
  // to idle.
  Machine disabled(/*enabled=*/false);
  disabled.down(0);
  EXPECT_EQ(reset_function_key_state(disabled.runtime), none());
  EXPECT_EQ(disabled.mode(), FunctionRecordingMode::idle);
}

// The key was held before the poisoning, so idle is the fallback for a state that cannot be read,
// not the last known mode.
TEST(FunctionKeyMachine, APoisonedLockGivesNothingAndReadsIdle) {
  Machine m;
  m.down(0);
  m.runtime.state.poison();
  EXPECT_EQ(m.up(500), none());
  EXPECT_EQ(reset_function_key_state(m.runtime), none());
  EXPECT_EQ(m.mode(), FunctionRecordingMode::idle);
}

// The tap leaves an open window and generation 1 behind. Clearing puts the generation back to 0,
// whereas a reset raises it.
TEST(FunctionKeyMachine, ClearingGoesBackToTheInitialValue) {
  Machine m;
  m.down(0);
  m.up(100);
  clear_function_key_state(m.runtime);
  auto state = m.runtime.state.lock();
  EXPECT_EQ((*state)->generation, 0u);
  EXPECT_FALSE((*state)->pending_tap || (*state)->press_time || (*state)->key_down);
}

// The event thread in a running application, on a virtual clock.
class FunctionKeyThread : public lib::testing::LibWorld {
 protected:
  // The event thread is not started here but in each test, so that a test can switch capture on
  // before the thread runs.
  void SetUp() override {
    runtime->function_key_enabled = true;
    services.manage(controller);
    services.manage(runtime);
    start();
  }
  std::vector<std::string> sent(const std::string& event) { return payloads("hub", event); }
  // Waits until the hub received `count` events named `event`.
  bool received(const std::string& event, std::size_t count) {
    // At least, not exactly: a surplus event does not stall the wait, and the comparison of the
    // whole list afterwards shows it.
    return eventually([&] { return sent(event).size() >= count; });
  }

  // The thread is a local of each test, so it is gone before the clock, controller and runtime it
  // was given.
  VirtualClock clock;
  std::shared_ptr<ShortcutController> controller = std::make_shared<ShortcutController>();
  std::shared_ptr<ShortcutRuntime> runtime = std::make_shared<ShortcutRuntime>();
};

constexpr const char* kAction = "shortcut://action";
constexpr const char* kMode = "shortcut://function-recording-mode";

TEST_F(FunctionKeyThread, AShortTapStartsAndIsCancelledWhenItsWindowEnds) {
  ShortcutEventThread thread(app, controller, runtime, clock);
  thread.send_function_key_event(kKeyDown);
  // The press must be handled before the clock moves, or it could be counted from a later time
  // than 0.
  ASSERT_TRUE(received(kAction, 1));
  clock.advance_by(100ms);
  thread.send_function_key_event(kKeyUp);
  // Waits until the window is open, since time moved on too early could turn the 100 ms tap into a
  // hold. Each poll takes the lock only for its one expression, so the thread can get at the state
  // in between.
  ASSERT_TRUE(eventually([&] { return runtime->state.lock().value()->pending_tap.has_value(); }));
  // Brings the clock to 399 ms, one short of the end of the window opened at 100; the single
  // millisecond further down completes the 300.
  clock.advance_by(299ms);
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(sent(kAction), std::vector<std::string>{"\"start\""}) << "the window is still open";
  clock.advance_by(1ms);
  ASSERT_TRUE(received(kAction, 2)) << "no cancel when the window ended";
  EXPECT_EQ(sent(kAction), (std::vector<std::string>{"\"start\"", "\"cancel\""}));
  // Waited for on its own, because the arrival of the cancel does not show that the idle mode has
  // arrived too.
  ASSERT_TRUE(received(kMode, 2));
  EXPECT_EQ(sent(kMode), (std::vector<std::string>{"\"held\"", "\"idle\""}));
}

TEST_F(FunctionKeyThread, CaptureIsAnnouncedAndNoActionFollows) {
  runtime->capture_active = true;
  ShortcutEventThread thread(app, controller, runtime, clock);
  thread.send_function_key_event(kKeyDown);
  ASSERT_TRUE(received("shortcut://capture", 1));
  thread.send_function_key_event(kKeyUp);
  // The second mode event shows that the release has been handled; only then does an empty list of
  // actions prove anything.
  ASSERT_TRUE(received(kMode, 2));
  EXPECT_EQ(sent("shortcut://capture"), std::vector<std::string>{"\"Fn\""});
  EXPECT_EQ(sent(kMode), (std::vector<std::string>{"\"held\"", "\"idle\""}));
  EXPECT_TRUE(sent(kAction).empty());
}

}  // namespace
}  // namespace corvane::shortcut
