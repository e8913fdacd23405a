// Escape cancels a recording, over the simulated hot keys: the application core with its setup,
// the tiny model and the real worker, and a simulated microphone. The cancel key is held only
// while a dictation records, whoever started it (the shortcut, the tray, the bar); a press of it
// then cancels the dictation as the shortcut's cancel does; and it is given back however the
// recording ends, so that Escape reaches the focused window again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "keyboard_world.hpp"
#include "native_bar/actions.hpp"

namespace corvane::shortcut {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::KeyboardWorld;

class CancelKey : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failed = app.start();
    ASSERT_TRUE(failed.empty()) << failed;
  }
  platform::sim::SimGlobalShortcuts& keys() { return app.running->hot_keys; }
  void bar(native_bar::BarActionKind kind) {
    native_bar::carry_out(app.running->app, native_bar::BarAction{kind, {}});
  }
  // The cancel key's changes, in order.
  std::vector<std::string> cancel_key_calls() {
    std::vector<std::string> changes;
    for (const std::string& call : keys().calls()) {
      if (call.find("cancel key") != std::string::npos) changes.push_back(call);
    }
    return changes;
  }
  // Starts a dictation with `start` and waits until it records with the cancel key held.
  void start_recording(const std::function<void()>& start, const std::string& origin) {
    const std::size_t before = app.states("recording");
    start();
    ASSERT_TRUE(eventually([&] { return app.states("recording") == before + 1; }))
        << origin << ": no recording started; last state: " << app.last_state();
    ASSERT_TRUE(eventually([&] { return keys().holds_cancel_key(); }))
        << origin << ": the cancel key is not held while recording";
  }

  KeyboardWorld app{PACKAGED_MODEL_DIR, REAL_WORKER_PROGRAM, KeyboardWorld::HotKeys::simulated};
};

TEST_F(CancelKey, EscapeCancelsARecordingWhoeverStartedIt) {
  ASSERT_TRUE(app.running->shell.settle());
  EXPECT_FALSE(keys().holds_cancel_key()) << "held while no dictation records";
  EXPECT_FALSE(keys().press_cancel_key()) << "Escape did not reach the focused window";

  struct Origin {
    std::string name;
    std::function<void()> start;
    std::function<void()> after_cancel;  // what the user still does after Escape
  } origins[] = {
      {"the shortcut (held)", [&] { ASSERT_TRUE(keys().press("Alt+Space")); },
       // The held shortcut's release after the cancel stops nothing.
       [&] { ASSERT_TRUE(keys().release("Alt+Space")); }},
      {"the tray", [&] { ASSERT_TRUE(app.running->shell.click_menu("toggle")); }, [] {}},
      {"the bar", [&] { bar(native_bar::BarActionKind::toggle_dictation); }, [] {}},
  };
  std::size_t cancelled = 0;
  for (const Origin& origin : origins) {
    start_recording(origin.start, origin.name);
    ASSERT_TRUE(keys().press_cancel_key()) << origin.name;
    ASSERT_TRUE(eventually([&] { return app.states("cancelled") == cancelled + 1; }))
        << origin.name << ": Escape did not cancel; last state: " << app.last_state();
    ++cancelled;
    origin.after_cancel();
    EXPECT_TRUE(eventually([&] { return !keys().holds_cancel_key(); }))
        << origin.name << ": the cancel key is still held after the cancel";
  }
  EXPECT_EQ(app.hub("shortcut://action"),
            (std::vector<std::string>{"\"start\"", "\"cancel\"", "\"cancel\"", "\"cancel\""}))
      << "the shortcut's release after the cancel sent a stop";
  EXPECT_EQ(app.states("transcribing"), 0u) << "a cancelled recording was transcribed";
  EXPECT_EQ(app.saved_rows(), 0u);
}

TEST_F(CancelKey, TheKeyIsGivenBackHoweverTheRecordingEnds) {
  struct End {
    std::string name;
    std::function<void()> start;
    std::function<void()> end;
    std::string ended_in;  // the state that shows the end
  } ends[] = {
      {"the cancel command", [&] { ASSERT_TRUE(app.running->shell.click_menu("toggle")); },
       [&] { ASSERT_TRUE(app.running->shell.invoke_as("hub", "cancel_dictation")->wait()); },
       "cancelled"},
      {"the bar's cancel button", [&] { bar(native_bar::BarActionKind::toggle_dictation); },
       [&] { bar(native_bar::BarActionKind::cancel_recording); }, "cancelled"},
      // Last: the stopped recording goes on to the transcription (a recording shorter than the
      // input would be dropped as too short, which cancels).
      {"the shortcut's release", [&] { ASSERT_TRUE(keys().press("Alt+Space")); },
       [&] {
         ASSERT_TRUE(app.input_played()) << "the microphone stopped playing";
         ASSERT_TRUE(keys().release("Alt+Space"));
       },
       "transcribing"},
  };
  for (const End& end : ends) {
    const std::size_t before = app.states(end.ended_in);
    start_recording(end.start, end.name);
    end.end();
    ASSERT_TRUE(eventually([&] { return app.states(end.ended_in) > before; }))
        << end.name << ": the recording did not end; last state: " << app.last_state();
    EXPECT_TRUE(eventually([&] { return !keys().holds_cancel_key(); }))
        << end.name << ": the cancel key is still held after the recording";
    EXPECT_FALSE(keys().press_cancel_key()) << end.name;
  }
  ASSERT_TRUE(eventually([&] { return app.states("saved") + app.states("error") > 0; }, 120s))
      << "the stopped dictation did not finish; last state: " << app.last_state();
  ASSERT_TRUE(app.running->shell.settle());
  EXPECT_FALSE(keys().holds_cancel_key());
  // Taken once per recording and given back each time.
  EXPECT_EQ(
      cancel_key_calls(),
      (std::vector<std::string>{"hold cancel key", "release cancel key", "hold cancel key",
                                "release cancel key", "hold cancel key", "release cancel key"}));
}

}  // namespace
}  // namespace corvane::shortcut
