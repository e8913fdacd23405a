// Global hot keys on a real X server (run under Xvfb, see cmake/parts/shortcut.cmake): keys sent
// with xdotool through XTest reach the handler on the shell's main thread as one press and one
// release, a repeated key-down is no second press, Num Lock does not hide a combination, and a
// combination that another client grabbed is refused while the one already registered keeps
// working. The held cancel key takes Escape with any modifiers and lock keys, also while a held
// combination has the keyboard, and gives it back to the focused window.
#include "platform/linux/x11_global_shortcuts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"
#include "base/mutex.hpp"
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
      MutexLock lock(mu);
      main_thread_only = main_thread_only && shell.is_main_thread();
      seen.push_back(combination.key +
                     (state == GlobalShortcuts::KeyState::pressed ? " pressed" : " released"));
    });
    hot_keys.set_cancel_handler([this] {
      MutexLock lock(mu);
      main_thread_only = main_thread_only && shell.is_main_thread();
      seen.push_back("cancel");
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
    MutexLock lock(mu);
    return seen;
  }
  // Waits (real time) until `count` reports arrived.
  bool reported(std::size_t count) {
    return testing::eventually([&] { return reports().size() >= count; });
  }

  // Another client's window with the keyboard focus, as the application the user works in.
  struct FocusedWindow {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;
    ~FocusedWindow() {
      if (display) XCloseDisplay(display);
    }
    // Maps the window and gives it the focus; false when it was not mapped in ten seconds.
    bool show() {
      if (!display) return false;
      window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
      XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
      XMapWindow(display, window);
      XFlush(display);
      XEvent event;
      for (int i = 0; i < 1000; ++i) {
        if (XCheckTypedWindowEvent(display, window, MapNotify, &event)) {
          XSetInputFocus(display, window, RevertToParent, CurrentTime);
          XSync(display, False);
          return true;
        }
        std::this_thread::sleep_for(10ms);
      }
      return false;
    }
    // Whether an Escape press arrives, waiting `limit` (real time) at most.
    bool got_escape(std::chrono::milliseconds limit) {
      const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
      const auto end = std::chrono::steady_clock::now() + limit;
      do {
        XEvent event;
        while (XCheckTypedWindowEvent(display, window, KeyPress, &event)) {
          if (event.xkey.keycode == escape) return true;
        }
        std::this_thread::sleep_for(10ms);
      } while (std::chrono::steady_clock::now() < end);
      return false;
    }
  };

  sim::SimShell shell;
  X11GlobalShortcuts hot_keys{shell};
  Mutex mu;
  std::vector<std::string> seen GUARDED_BY(mu);
  bool main_thread_only GUARDED_BY(mu) = true;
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
  MutexLock lock(mu);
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

TEST_F(X11HotKeys, TheHeldCancelKeyTakesEscapeWithAnyModifierAndGivesItBack) {
  FocusedWindow focused;
  ASSERT_TRUE(focused.show()) << "the other client's window was not mapped";
  ASSERT_TRUE(hot_keys.register_shortcut("Ctrl+Shift+K"));
  EXPECT_FALSE(hot_keys.holds_cancel_key());
  auto held = hot_keys.hold_cancel_key(true);
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_TRUE(hot_keys.holds_cancel_key());
  ASSERT_TRUE(hot_keys.hold_cancel_key(true)) << "held already: no change";

  xdotool("key Escape");
  ASSERT_TRUE(reported(1)) << "Escape did not reach the cancel handler";
  xdotool("key shift+Escape");
  ASSERT_TRUE(reported(2)) << "Escape with Shift did not reach the cancel handler";
  xdotool("key Num_Lock");
  xdotool("key Escape");
  xdotool("key Num_Lock");
  ASSERT_TRUE(reported(3)) << "Escape with Num Lock on did not reach the cancel handler";
  // While the held combination has the whole keyboard, as a hold-mode dictation's shortcut does.
  xdotool("keydown ctrl+shift+k");
  xdotool("key Escape");
  xdotool("keyup ctrl+shift+k");
  ASSERT_TRUE(reported(6)) << "Escape during the held combination was lost";
  EXPECT_EQ(reports(), (std::vector<std::string>{"cancel", "cancel", "cancel", "k pressed",
                                                 "cancel", "k released"}));
  EXPECT_FALSE(focused.got_escape(0ms)) << "the focused window had Escape while it was held";

  ASSERT_TRUE(hot_keys.hold_cancel_key(false));
  EXPECT_FALSE(hot_keys.holds_cancel_key());
  xdotool("key Escape");
  EXPECT_TRUE(focused.got_escape(testing::kPatience))
      << "Escape did not reach the focused window again";
  // A registered key afterwards: had the Escape been reported, it would come before it.
  xdotool("key ctrl+shift+k");
  ASSERT_TRUE(reported(8));
  EXPECT_EQ(reports(),
            (std::vector<std::string>{"cancel", "cancel", "cancel", "k pressed", "cancel",
                                      "k released", "k pressed", "k released"}))
      << "Escape reached the cancel handler after it was given back";
  MutexLock lock(mu);
  EXPECT_TRUE(main_thread_only) << "a handler ran off the main thread";
}

// Another client holds Ctrl+Escape: Escape with any modifiers cannot be taken at once, so it is
// taken for each state of the lock keys, and given back whole.
TEST_F(X11HotKeys, WhereAnotherClientHoldsEscapeWithAModifierTheLockKeysStillCancel) {
  ASSERT_TRUE(hot_keys.register_shortcut("Ctrl+Shift+K"));
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  const KeyCode escape = XKeysymToKeycode(other, XK_Escape);
  XGrabKey(other, escape, ControlMask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);

  auto held = hot_keys.hold_cancel_key(true);
  ASSERT_TRUE(held) << held.error().message;
  // Each lock key is pressed (switched on or off) before the Escape of its step.
  struct Step {
    const char* lock_key;  // none: no change
    const char* on;
  } steps[] = {{nullptr, "no lock key"},
               {"Num_Lock", "Num Lock"},
               {"Caps_Lock", "Num Lock and Caps Lock"},
               {"Num_Lock", "Caps Lock"},
               {"Caps_Lock", "no lock key"}};
  std::size_t cancels = 0;
  for (const Step& step : steps) {
    if (step.lock_key) xdotool(std::string("key ") + step.lock_key);
    xdotool("key Escape");
    ASSERT_TRUE(reported(++cancels)) << "Escape with " << step.on << " on was not a cancel";
  }
  // The other client's combination stays its own; a registered key after it shows that
  // everything before was read.
  xdotool("key ctrl+Escape");
  xdotool("key ctrl+shift+k");
  ASSERT_TRUE(reported(cancels + 2));
  std::vector<std::string> expected(cancels, "cancel");
  expected.insert(expected.end(), {"k pressed", "k released"});
  EXPECT_EQ(reports(), expected) << "Ctrl+Escape reached us";

  ASSERT_TRUE(hot_keys.hold_cancel_key(false));
  XUngrabKey(other, escape, ControlMask, DefaultRootWindow(other));
  // Given back whole: another client can now take Escape with any modifiers.
  static std::atomic<int> refused{0};
  XSync(other, False);
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) ++refused;
    return 0;
  });
  XGrabKey(other, escape, AnyModifier, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);
  XSetErrorHandler(previous);
  EXPECT_EQ(refused.load(), 0) << "a grab of Escape was left behind";
  XCloseDisplay(other);
}

}  // namespace
}  // namespace corvane::platform
