// Global hot keys on a real X server (run under Xvfb, see cmake/parts/shortcut.cmake): keys sent
// with xdotool through XTest reach the handler on the shell's main thread as one press and one
// release, a repeated key-down is no second press, Num Lock does not hide a combination, and a
// combination that another client grabbed is refused while the one already registered keeps
// working.
#include "platform/linux/x11_global_shortcuts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/sim_shell.hpp"

// Last: the X headers define macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

class X11HotKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
    RunHooks hooks;
    shell.start(std::move(hooks));
    started = true;
    ASSERT_TRUE(shell.settle());
    hot_keys.set_handler([this](const Accelerator& combination, GlobalShortcuts::KeyState state) {
      std::lock_guard lock(mu);
      main_thread_only = main_thread_only && shell.is_main_thread();
      seen.push_back(combination.key +
                     (state == GlobalShortcuts::KeyState::pressed ? " pressed" : " released"));
    });
  }
  void TearDown() override {
    if (!started) return;
    if (!shell.ending()) shell.exit_now(0);
    shell.wait_for_run();
  }

  static void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << "xdotool " << arguments;
  }
  std::vector<std::string> reports() {
    std::lock_guard lock(mu);
    return seen;
  }
  // Waits (real time) until `count` reports arrived; false after ten seconds.
  bool reported(std::size_t count) {
    for (int i = 0; i < 1000; ++i) {
      if (reports().size() >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  sim::SimShell shell;
  X11GlobalShortcuts hot_keys{shell};
  std::mutex mu;
  std::vector<std::string> seen;
  bool main_thread_only = true;
  bool started = false;
};

TEST_F(X11HotKeys, AHeldCombinationIsOnePressAndOneRelease) {
  ASSERT_TRUE(hot_keys.register_shortcut("Ctrl+Shift+K"));
  EXPECT_TRUE(hot_keys.is_registered("Shift+Ctrl+K")) << "the same combination";
  ASSERT_TRUE(hot_keys.register_shortcut("Shift+Ctrl+K")) << "registered already: no change";

  xdotool("keydown ctrl+shift+k");
  ASSERT_TRUE(reported(1)) << "no press arrived";
  // What the keyboard's auto-repeat sends: the key goes down again while it is down.
  xdotool("keydown k");
  xdotool("keyup ctrl+shift+k");
  ASSERT_TRUE(reported(2)) << "no release arrived";
  // A key that is not registered, to know that everything before it was read.
  ASSERT_TRUE(hot_keys.register_shortcut("Ctrl+Alt+M"));
  xdotool("key ctrl+alt+m");
  ASSERT_TRUE(reported(4));
  EXPECT_EQ(reports(),
            (std::vector<std::string>{"k pressed", "k released", "m pressed", "m released"}));
  EXPECT_TRUE(main_thread_only) << "the handler ran off the main thread";
}

TEST_F(X11HotKeys, NumLockDoesNotHideTheCombination) {
  ASSERT_TRUE(hot_keys.register_shortcut("Alt+Space"));
  xdotool("key Num_Lock");
  xdotool("key alt+space");
  xdotool("key Num_Lock");
  ASSERT_TRUE(reported(2));
  EXPECT_EQ(reports(), (std::vector<std::string>{"Space pressed", "Space released"}));
}

TEST_F(X11HotKeys, ACombinationAnotherClientHoldsIsRefusedAndTheOldOneStays) {
  auto registered = hot_keys.register_shortcut("Ctrl+Shift+K");
  ASSERT_TRUE(registered) << registered.error().message;
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  XGrabKey(other, XKeysymToKeycode(other, XK_j), ControlMask | Mod1Mask, DefaultRootWindow(other),
           False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  auto refused = hot_keys.register_shortcut("Ctrl+Alt+J");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("already taken"), std::string::npos)
      << refused.error().message;
  EXPECT_FALSE(hot_keys.is_registered("Ctrl+Alt+J"));
  EXPECT_FALSE(hot_keys.unregister_shortcut("Ctrl+Alt+J")) << "nothing of it was kept";

  xdotool("key ctrl+shift+k");
  ASSERT_TRUE(reported(2)) << "the registered shortcut stopped working";
  EXPECT_EQ(reports(), (std::vector<std::string>{"k pressed", "k released"}));
  XCloseDisplay(other);
}

TEST_F(X11HotKeys, AnUnregisteredCombinationIsGivenUp) {
  ASSERT_TRUE(hot_keys.register_shortcut("Ctrl+Shift+K"));
  ASSERT_TRUE(hot_keys.unregister_shortcut("Ctrl+Shift+K"));
  EXPECT_FALSE(hot_keys.is_registered("Ctrl+Shift+K"));
  // Another client may take it now.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  XGrabKey(other, XKeysymToKeycode(other, XK_k), ControlMask | ShiftMask, DefaultRootWindow(other),
           False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  ASSERT_TRUE(hot_keys.register_shortcut("Ctrl+Alt+M"));
  xdotool("key ctrl+alt+m");
  ASSERT_TRUE(reported(2));
  EXPECT_EQ(reports(), (std::vector<std::string>{"m pressed", "m released"}));
  XCloseDisplay(other);
  EXPECT_FALSE(hot_keys.register_shortcut("Ctrl+Q+Bogus"));
}

}  // namespace
}  // namespace corvane::platform
