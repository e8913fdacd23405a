// A dictation from the keyboard on a real X server (run under Xvfb, see
// cmake/parts/shortcut.cmake): the application core with its setup, the X11 hot keys, the tiny
// model installed from the resources and the real worker, a simulated microphone playing the
// model's test input and a simulated desktop with a text field in front. Holding the shortcut
// (xdotool keydown, keyup) records and the release stops: the dictation goes recording → saved,
// and the windows hear exactly one start and one stop. The tray's toggle starts and stops one too.
// Escape pressed while the shortcut is still held cancels the recording.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "keyboard_world.hpp"

namespace corvane::shortcut {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

class KeyboardDictation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
    std::string failed = app.start();
    ASSERT_TRUE(failed.empty()) << failed;
  }
  static void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << "xdotool " << arguments;
  }
  testing::KeyboardWorld app{PACKAGED_MODEL_DIR, REAL_WORKER_PROGRAM};
};

TEST_F(KeyboardDictation, HoldingTheShortcutRecordsAndItsReleaseSavesTheDictation) {
  xdotool("keydown alt+space");
  ASSERT_TRUE(eventually([&] { return app.states("recording") == 1; })) << "no recording started";
  ASSERT_TRUE(app.input_played()) << "the microphone stopped playing";
  xdotool("keyup alt+space");
  ASSERT_TRUE(
      eventually([&] { return app.states("saved") == 1 || app.states("error") > 0; }, 120s));
  ASSERT_EQ(app.states("saved"), 1u)
      << "the dictation was not saved; last state: " << app.last_state();
  EXPECT_EQ(app.hub("shortcut://action"), (std::vector<std::string>{"\"start\"", "\"stop\""}));
  EXPECT_EQ(app.saved_rows(), 1u);
}

TEST_F(KeyboardDictation, TheTraysToggleStartsAndStopsADictation) {
  ASSERT_TRUE(app.running->shell.click_menu("toggle"));
  ASSERT_TRUE(eventually([&] { return app.states("recording") == 1; })) << "no recording started";
  ASSERT_TRUE(app.input_played()) << "the microphone stopped playing";
  ASSERT_TRUE(app.running->shell.click_menu("toggle"));
  ASSERT_TRUE(
      eventually([&] { return app.states("saved") == 1 || app.states("error") > 0; }, 120s));
  ASSERT_EQ(app.states("saved"), 1u)
      << "the dictation was not saved; last state: " << app.last_state();
  EXPECT_TRUE(app.hub("shortcut://action").empty()) << "the tray announces no shortcut action";
  EXPECT_EQ(app.saved_rows(), 1u);
}

TEST_F(KeyboardDictation, EscapeWhileTheShortcutIsHeldCancelsTheRecording) {
  platform::GlobalShortcuts& keys = *app.running->app_platform.global_shortcuts;
  xdotool("keydown alt+space");
  ASSERT_TRUE(eventually([&] { return app.states("recording") == 1; })) << "no recording started";
  ASSERT_TRUE(eventually([&] { return keys.holds_cancel_key(); }))
      << "Escape is not held while recording";
  xdotool("key Escape");
  ASSERT_TRUE(eventually([&] { return app.states("cancelled") == 1; }))
      << "Escape did not cancel; last state: " << app.last_state();
  xdotool("keyup alt+space");
  EXPECT_TRUE(eventually([&] { return !keys.holds_cancel_key(); }))
      << "Escape is still held after the recording";
  ASSERT_TRUE(app.running->shell.settle());
  EXPECT_EQ(app.hub("shortcut://action"), (std::vector<std::string>{"\"start\"", "\"cancel\""}))
      << "the release after the cancel sent a stop";
  EXPECT_EQ(app.states("transcribing"), 0u);
  EXPECT_EQ(app.saved_rows(), 0u);
}

}  // namespace
}  // namespace corvane::shortcut
