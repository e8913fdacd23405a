// The function-key tap over the simulated tap: the callback's rules for the key's events, the
// swallow decision, starting (no permission, concurrent starts, a switched-off tap), the retry,
// the status command and the wake.
#include "shortcut/tap.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "../lib/lib_world.hpp"
#include "../support/eventually.hpp"
#include "app_context/service_lookups.hpp"
#include "base/mutex.hpp"
#include "platform/sim/sim_function_key_tap.hpp"

namespace corvane::shortcut {
namespace {

using platform::TapEvent;
using Type = TapEvent::Type;

constexpr std::uint64_t kFn = platform::kFunctionKeyFlag;
constexpr std::uint64_t kShift = 0x20000;

// What the listener heard.
struct Heard {
  Mutex mu;
  std::vector<int> states GUARDED_BY(mu);
  void add(std::uint8_t s) {
    MutexLock lock(mu);
    states.push_back(s);
  }
  std::vector<int> get() {
    MutexLock lock(mu);
    return states;
  }
};

using corvane::testing::eventually;

TEST(FunctionKeyCallback, OnlyTheFunctionKeyReachesTheListener) {
  Heard heard;
  bool swallow = true;
  FunctionKeyTapContext context;
  context.listener = [&](std::uint8_t s) { heard.add(s); };
  context.swallow = [&] { return swallow; };
  struct Case {
    const char* what;
    TapEvent event;
    bool passed;
    std::vector<int> heard;
  };
  const std::vector<Case> cases = {
      {"another modifier alone", {Type::flags_changed, 56, kShift}, true, {}},
      {"the key goes down", {Type::flags_changed, 63, kFn}, false, {1}},
      {"shift while the key is held", {Type::flags_changed, 56, kFn | kShift}, false, {1, 1}},
      {"the key's own key-down event", {Type::key_down, 179, kFn}, false, {1, 1}},
      {"another key", {Type::key_down, 0, kFn}, true, {1, 1}},
      {"the key goes up", {Type::flags_changed, 63, 0}, false, {1, 1, 0}},
      {"shift alone afterwards", {Type::flags_changed, 56, kShift}, true, {1, 1, 0}},
      {"anything else", {Type::other, 63, kFn}, true, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(function_key_tap_callback(context, c.event), c.passed) << c.what;
    EXPECT_EQ(heard.get(), c.heard) << c.what;
  }
  swallow = false;
  EXPECT_TRUE(function_key_tap_callback(context, {Type::flags_changed, 63, kFn}));
}

TEST(FunctionKeyCallback, TheSwallowDecision) {
  ShortcutRuntime runtime;
  EXPECT_FALSE(should_swallow_function_key(runtime));
  (*runtime.state.lock())->key_down = true;
  EXPECT_TRUE(should_swallow_function_key(runtime)) << "the key is down as the machine sees it";
  (*runtime.state.lock())->key_down = false;
  (*runtime.state.lock())->captured = true;
  EXPECT_TRUE(should_swallow_function_key(runtime));
  runtime.state.poison();
  EXPECT_FALSE(should_swallow_function_key(runtime));
  runtime.capture_active = true;
  EXPECT_TRUE(should_swallow_function_key(runtime)) << "capture swallows every event";
  runtime.capture_active = false;
  runtime.function_key_enabled = true;
  EXPECT_TRUE(should_swallow_function_key(runtime));
}

class FunctionKeyTapping : public ::testing::Test {
 protected:
  bool install(bool swallow = true) {
    return tapper->install_function_key_monitor([this](std::uint8_t s) { heard.add(s); },
                                                [swallow] { return swallow; });
  }
  platform::sim::SimFunctionKeyTap sim;
  Heard heard;
  std::unique_ptr<FunctionKeyTapper> tapper =
      std::make_unique<FunctionKeyTapper>(sim, steady_clock());
};

TEST_F(FunctionKeyTapping, WithoutCallbacksNothingStarts) {
  EXPECT_FALSE(tapper->start_function_key_tap());
  EXPECT_TRUE(sim.attempts().empty());
}

TEST_F(FunctionKeyTapping, TheInstalledTapAndMonitorReportTheKey) {
  ASSERT_TRUE(install());
  EXPECT_TRUE(tapper->function_key_tap_alive());
  EXPECT_EQ(sim.attempts(), std::vector{platform::TapLocation::hid});
  EXPECT_EQ(sim.tap_event({Type::flags_changed, 63, kFn}), false) << "swallowed";
  EXPECT_EQ(sim.monitor_event(63, 0), false);
  EXPECT_EQ(sim.monitor_event(56, kShift), true);
  EXPECT_EQ(heard.get(), (std::vector<int>{1, 0}));
  EXPECT_TRUE(install()) << "a second install only answers whether the tap runs";
  tapper->remove_keyboard_monitor();
  EXPECT_FALSE(sim.monitor_installed());
}

TEST_F(FunctionKeyTapping, WithoutPermissionBothLocationsAreTriedAndTheStatusSaysSo) {
  sim.allow_taps(false);
  EXPECT_FALSE(install());
  EXPECT_EQ(sim.attempts(),
            (std::vector{platform::TapLocation::hid, platform::TapLocation::session}));
  EXPECT_FALSE(tapper->function_key_tap_alive());
  EXPECT_TRUE(sim.monitor_installed()) << "the monitor does not need the tap";
}

TEST_F(FunctionKeyTapping, ATapSwitchedOffByTimeoutResetsTheKeyAndIsSwitchedOnAgain) {
  ASSERT_TRUE(install());
  sim.tap_event({Type::flags_changed, 63, kFn});
  EXPECT_EQ(sim.disable_by_timeout(), true);
  EXPECT_EQ(heard.get(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(sim.tap_enabled());
  EXPECT_TRUE(tapper->function_key_tap_alive());
  EXPECT_EQ(sim.attempts().size(), 1u) << "no new tap";
  // The key's state was forgotten: a flags change without the key is passed on, unheard.
  EXPECT_EQ(sim.tap_event({Type::flags_changed, 56, kShift}), true);
  EXPECT_EQ(heard.get(), (std::vector<int>{1, 2}));
}

TEST_F(FunctionKeyTapping, ConcurrentStartsStartOneTap) {
  sim.allow_taps(false);
  ASSERT_FALSE(install());
  sim.allow_taps(true);
  const std::size_t before = sim.attempts().size();
  auto first = std::async(std::launch::async, [&] { return tapper->start_function_key_tap(); });
  auto second = std::async(std::launch::async, [&] { return tapper->start_function_key_tap(); });
  bool a = first.get();
  bool b = second.get();
  EXPECT_TRUE(a || b);
  EXPECT_EQ(sim.attempts().size(), before + 1) << "one tap thread, at the first location";
  EXPECT_TRUE(tapper->function_key_tap_alive());
  EXPECT_TRUE(tapper->start_function_key_tap()) << "a live tap answers at once";
  EXPECT_EQ(sim.attempts().size(), before + 1);
}

TEST_F(FunctionKeyTapping, ARemovedTapIsReplacedByTheNextStart) {
  ASSERT_TRUE(install());
  sim.remove_tap();
  ASSERT_TRUE(eventually([&] { return !tapper->function_key_tap_alive(); }));
  EXPECT_TRUE(tapper->start_function_key_tap());
  EXPECT_EQ(sim.attempts().size(), 2u);
}

TEST_F(FunctionKeyTapping, TheRetryStopsAtTheFirstSuccess) {
  sim.allow_taps(false);
  ASSERT_FALSE(install());
  tapper->spawn_function_key_tap_retry();
  ASSERT_TRUE(eventually([&] { return sim.attempts().size() >= 4; })) << "the first failed retry";
  sim.allow_taps(true);
  ASSERT_TRUE(eventually([&] { return tapper->function_key_tap_alive(); }));
  const std::size_t attempts = sim.attempts().size();
  tapper.reset();  // joins the retry thread, which ended at its success
  EXPECT_EQ(sim.attempts().size(), attempts);
}

// The main thread's re-arm (a window gaining the focus) never waits for a tap to come up: it has
// returned while the tap thread still creates the tap, and the tap runs once that is done.
TEST_F(FunctionKeyTapping, ARearmNeverWaitsForTheTap) {
  sim.allow_taps(false);
  ASSERT_FALSE(install());
  sim.allow_taps(true);
  sim.hold_creation(true);
  // A re-arm while the failed start's thread is still ending does nothing; the next one starts.
  ASSERT_TRUE(eventually([&] {
    tapper->rearm_function_key_tap();
    return sim.creation_waiting();
  })) << "no re-arm started a tap thread";
  EXPECT_FALSE(tapper->function_key_tap_alive());
  sim.hold_creation(false);
  EXPECT_TRUE(eventually([&] { return tapper->function_key_tap_alive(); }))
      << "the re-armed tap never came up";
}

std::size_t process_mappings() {
  std::ifstream maps("/proc/self/maps");
  std::size_t lines = 0;
  for (std::string line; std::getline(maps, line);) ++lines;
  return lines;
}

// Every start without the permission ends its tap thread; the next start joins it, so that the
// stacks of ended threads are given back instead of piling up with each window focus.
TEST_F(FunctionKeyTapping, EndedTapThreadsAreJoined) {
  sim.allow_taps(false);
  ASSERT_FALSE(install());
  constexpr int kStarts = 30;
  // The first starts fill the C library's cache of thread stacks.
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(tapper->start_function_key_tap());
  const std::size_t before = process_mappings();
  for (int i = 0; i < kStarts; ++i) ASSERT_FALSE(tapper->start_function_key_tap());
  const std::size_t after = process_mappings();
  // An unjoined thread keeps its stack and guard page: two mappings each.
  EXPECT_LT(after, before + kStarts / 2) << "mappings before " << before << ", after " << after;
  EXPECT_EQ(sim.attempts().size(), 2u * (kStarts + 6)) << "each start tried both locations";
}

// X11: the system has no taps. Nothing starts a tap thread or waits for one, however often it is
// asked (each window focus, each wake, the settings), and the monitor is installed all the same.
TEST(FunctionKeyTapWithoutTaps, NothingStartsOrWaits) {
  platform::sim::SimFunctionKeyTap sim(true,
                                       platform::sim::SimFunctionKeyTap::System::without_taps);
  // Held at 0: a start that waited for a tap thread's report would run out its two seconds here.
  VirtualClock clock;
  FunctionKeyTapper tapper(sim, clock);
  EXPECT_FALSE(tapper.install_function_key_monitor([](std::uint8_t) {}, [] { return true; }));
  EXPECT_TRUE(sim.monitor_installed());
  for (int i = 0; i < 50; ++i) {
    tapper.rearm_function_key_tap();
    EXPECT_FALSE(tapper.start_function_key_tap());
  }
  tapper.spawn_function_key_tap_retry();
  EXPECT_EQ(clock.now(), Clock::Duration::zero()) << "a start waited";
  EXPECT_TRUE(sim.attempts().empty()) << "a tap thread tried to create a tap";
  EXPECT_FALSE(tapper.function_key_tap_alive());
}

class FunctionKeyWake : public lib::testing::LibWorld {
 protected:
  platform::sim::SimFunctionKeyTap sim;
};

TEST_F(FunctionKeyWake, AWakeForgetsTheKeyResetsTheMachineAndTheControllerAndReportsTheStatus) {
  auto controller = std::make_shared<ShortcutController>();
  auto shortcut_runtime = std::make_shared<ShortcutRuntime>();
  auto tapper = std::make_shared<FunctionKeyTapper>(sim, steady_clock());
  services.manage(controller);
  services.manage(shortcut_runtime);
  services.manage(tapper);
  start();
  EXPECT_FALSE(get_function_key_tap_status(app).installed);
  ASSERT_TRUE(tapper->install_function_key_monitor([](std::uint8_t) {}, [] { return false; }));
  EXPECT_TRUE(get_function_key_tap_status(app).installed);
  EXPECT_EQ(json::to_text(get_function_key_tap_status(app)),
            R"({"installed":true,"taken_shortcut":null})");

  shortcut_runtime->function_key_enabled = true;
  (*shortcut_runtime->state.lock())->key_down = true;
  (*controller->flags.lock())->active = true;
  (*controller->flags.lock())->pressed = true;
  sim.tap_event({Type::flags_changed, 63, kFn});
  on_system_wake(app);
  EXPECT_FALSE((*shortcut_runtime->state.lock())->key_down);
  EXPECT_EQ((*shortcut_runtime->state.lock())->generation, 1u);
  EXPECT_FALSE((*controller->flags.lock())->active);
  EXPECT_FALSE((*controller->flags.lock())->pressed);
  // The tap forgot the key: its release is not reported as a change.
  EXPECT_EQ(sim.tap_event({Type::flags_changed, 56, 0}), true);
}

}  // namespace
}  // namespace corvane::shortcut
