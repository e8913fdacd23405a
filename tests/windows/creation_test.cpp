// The four windows as setup makes them, over the simulated shell: the table of windows, what is
// on screen after the start, what closing each window does, a second launch, the quit that asks
// the scratchpad first, and where the bar is first placed.
#include "windows/creation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../lib/lib_world.hpp"
#include "app_context/service_lookups.hpp"
#include "dictation/practice_registry.hpp"
#include "windows/panels.hpp"

namespace corvane::windows {
namespace {

using lib::testing::LibWorld;
using platform::ActivationPolicy;
using platform::Monitor;
using platform::ScreenPoint;
using platform::ScreenRect;
using platform::WindowLevel;

// One expected window. The page address is left out because the test derives it from the label,
// and visibility because the test wants it false in every row.
struct Row {
  const char* label;
  const char* title;
  int width, height, min_width, min_height;
  bool transparent, decorated, centered, always_on_top, resizable, focusable, all_workspaces;
};

TEST(WindowTable, HasTheFourWindowsWithTheirPagesSizesAndOptionsAllHidden) {
  // Compared with the table index by index, so the order of the rows is part of what is checked.
  const std::vector<Row> expected = {
      {"scratchpad", "Scratchpad", 760, 520, 640, 420, true, false, true, false, true, true, false},
      {"notetaker", "Notetaker", 780, 620, 600, 460, true, false, true, false, true, true, false},
      {"hub", "Corvane", 1120, 760, 760, 560, false, false, false, false, true, true, false},
      {"bar", "Corvane Bar", 40, 10, 0, 0, true, false, false, true, false, false, true},
  };
  auto table = window_table();
  // Stops the test on a different size, since the loop below indexes both lists with the same i.
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& w = table[i];
    const Row& e = expected[i];
    SCOPED_TRACE(e.label);
    EXPECT_EQ(w.label, e.label);
    EXPECT_EQ(w.page, std::string("index.html?surface=") + e.label);
    EXPECT_EQ(w.title, e.title);
    // The four sizes are compared as one list, so a mismatch prints them together.
    EXPECT_EQ(std::vector<int>({w.width, w.height, w.min_width, w.min_height}),
              std::vector<int>({e.width, e.height, e.min_width, e.min_height}));
    EXPECT_FALSE(w.visible);
    EXPECT_EQ(w.transparent, e.transparent);
    EXPECT_EQ(w.decorated, e.decorated);
    EXPECT_EQ(w.centered, e.centered);
    EXPECT_EQ(w.always_on_top, e.always_on_top);
    EXPECT_EQ(w.resizable, e.resizable);
    EXPECT_EQ(w.focusable, e.focusable);
    EXPECT_EQ(w.visible_on_all_workspaces, e.all_workspaces);
  }
}

// Adds nothing to LibWorld; it gives these tests a suite name of their own.
class Windows : public LibWorld {};

TEST_F(Windows, AfterTheStartOnlyTheHubIsShownAndTheNotePanelsAreRegistered) {
  start_app_windows();
  // An assertion rather than an expectation: the checks below read windows that exist only when
  // setup succeeded.
  ASSERT_FALSE(shell.ending()) << "the windows could not be made";

  auto hub = shell.window("hub");
  ASSERT_TRUE(hub);
  EXPECT_TRUE(hub->visible);
  EXPECT_TRUE(hub->focused);
  EXPECT_FALSE(hub->panel);
  EXPECT_TRUE(hub->window_buttons) << "the hub has the desktop's window controls";
  for (const char* label : {"scratchpad", "notetaker", "bar"}) {
    auto window = shell.window(label);
    ASSERT_TRUE(window) << label;
    EXPECT_FALSE(window->visible) << label;
    // Asserted before the panel is dereferenced below for takes_focus.
    ASSERT_TRUE(window->panel) << label;
  }
  EXPECT_TRUE(shell.window("scratchpad")->panel->takes_focus);
  EXPECT_TRUE(shell.window("notetaker")->panel->takes_focus);
  EXPECT_FALSE(shell.window("bar")->panel->takes_focus);
  EXPECT_EQ(shell.window("bar")->level, WindowLevel::top);

  auto panels = app_context::lookup_panels(services);
  ASSERT_TRUE(panels);
  EXPECT_TRUE(panels->lookup("scratchpad"));
  EXPECT_TRUE(panels->lookup("notetaker"));
  EXPECT_FALSE(panels->lookup("bar")) << "the bar's panel is released once it is dressed";
  EXPECT_TRUE(app_context::lookup_scratchpad_window(services));
  EXPECT_TRUE(app_context::lookup_notetaker_window(services));

  // Regular for the start, kept out of the taskbar while the bar comes up, regular again, and
  // regular for the hub's show.
  EXPECT_EQ(shell.policy_requests(),
            std::vector<ActivationPolicy>({ActivationPolicy::regular, ActivationPolicy::prohibited,
                                           ActivationPolicy::regular, ActivationPolicy::regular}));
}

TEST_F(Windows, WindowStatesRegisteredBeforeAreKept) {
  // Must come before the start: the test is about setup finding states already registered and
  // leaving them in place.
  add_window_states();
  start_app_windows();
  EXPECT_EQ(app_context::lookup_scratchpad_window(services), scratchpad_state);
  EXPECT_EQ(app_context::lookup_notetaker_window(services), notetaker_state);
}

TEST_F(Windows, ClosingTheHubHidesItEndsItsPracticeAndLeavesTheTaskbar) {
  auto practice = std::make_shared<dictation::PracticeRegistry>(steady_clock());
  services.manage(practice);
  // Hands the shell's second launch to the application's own handler, which the last part of this
  // test depends on.
  shell.set_second_instance_handler([this](std::vector<std::string> args, std::string dir) {
    on_second_instance(app, std::move(args), std::move(dir));
  });
  start_app_windows();
  // The session is opened under the hub's label, so closing the hub is what has to end it. Nothing
  // else in the test closes it.
  ASSERT_TRUE(dictation::open_practice_session("hub", *practice, "s-1"));

  shell.request_close("hub");
  // Lets the shell work through the close request before its effects are read.
  ASSERT_TRUE(shell.settle());
  auto hub = shell.window("hub");
  ASSERT_TRUE(hub) << "the hub is never destroyed";
  EXPECT_FALSE(hub->visible);
  EXPECT_FALSE(shell.ending()) << "the application keeps running";
  EXPECT_EQ(exit_requests, 0);
  EXPECT_EQ(shell.activation_policy(), ActivationPolicy::accessory);
  EXPECT_FALSE((*practice->session.lock())->has_value());

  // A second launch brings it back, with the application in the taskbar again.
  shell.second_launch({"Corvane", "--whatever"}, "/tmp");
  ASSERT_TRUE(shell.settle());
  EXPECT_TRUE(shell.window("hub")->visible);
  EXPECT_TRUE(shell.window("hub")->focused);
  EXPECT_EQ(shell.activation_policy(), ActivationPolicy::regular);
}

TEST_F(Windows, ClosingANotePanelAsksItsPageAndKeepsTheWindow) {
  start_app_windows();
  // Only the scratchpad is shown first, so that its still being visible after the close request
  // proves something. The notetaker is asked while hidden and must get its request all the same.
  ASSERT_TRUE(shell.on_main([&] { (void)shell.show_window("scratchpad"); }));
  shell.request_close("scratchpad");
  shell.request_close("notetaker");
  ASSERT_TRUE(shell.settle());

  ASSERT_TRUE(shell.window("scratchpad"));
  EXPECT_TRUE(shell.window("scratchpad")->visible);
  // The payload tells the page whether the application is quitting: "false" here for a plain
  // close, "true" in the quit test below.
  EXPECT_EQ(payloads("scratchpad", "scratchpad://close-request"),
            std::vector<std::string>({"false"}));
  ASSERT_TRUE(shell.window("notetaker"));
  EXPECT_EQ(payloads("notetaker", "notetaker://close-request"),
            std::vector<std::string>({R"({"quit":false,"request_id":0,"cancelled":false})"}));
  // The request goes to the panel's own window, not to the others.
  EXPECT_TRUE(payloads("hub", "notetaker://close-request").empty());
  EXPECT_FALSE(shell.ending());
}

TEST_F(Windows, AQuitWithTheScratchpadPageReadyAsksThatPageFirst) {
  start_app_windows();
  // Set by hand, as the simulated shell has no page that would report itself ready.
  app_context::lookup_scratchpad_window(services)->ready = true;
  // The request is accepted even though the exit is then held back; the two are checked
  // separately.
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending()) << "the exit waits for the scratchpad page";
  EXPECT_EQ(payloads("scratchpad", "scratchpad://close-request"),
            std::vector<std::string>({"true"}));
  // While the scratchpad's answer is outstanding the notetaker has not been asked.
  EXPECT_TRUE(payloads("notetaker", "notetaker://close-request").empty());
}

// One monitor layout with the pointer's place and the top left corner the bar must get, all in
// physical pixels.
struct Placement {
  const char* name;
  std::vector<Monitor> monitors;
  ScreenPoint cursor;
  ScreenPoint expected;
};

// The expected corners follow from the bar's 40 by 10 size, centred across the monitor with 14
// below it, all times the scale. On 1280 by 800 that is (1280 - 40) / 2 = 620 and 800 - 10 - 14 =
// 776. The second monitor adds its left edge: 1280 + (1920 - 40) / 2 = 2220. At scale 2, (2560 -
// 80) / 2 = 1240 and 1600 - 20 - 28 = 1552.
TEST_F(Windows, TheBarStartsCentredNearTheBottomOfTheMonitorUnderThePointer) {
  const Monitor first{ScreenRect{0, 0, 1280, 800}, 1.0};
  const Monitor second{ScreenRect{1280, 0, 1920, 1080}, 1.0};
  // A monitor covers its left edge but not its right one, so x = 1280 belongs to the second. A
  // pointer on no monitor falls back to the first.
  const std::vector<Placement> cases = {
      {"one monitor", {first}, {10, 10}, {620, 776}},
      {"the pointer on the second", {first, second}, {1500, 500}, {2220, 1056}},
      {"the pointer on neither", {first, second}, {-5, -5}, {620, 776}},
      {"the right edge belongs to the next", {first, second}, {1280, 0}, {2220, 1056}},
      {"scale 2: the layout in physical pixels",
       {{ScreenRect{0, 0, 2560, 1600}, 2.0}},
       {0, 0},
       {1240, 1552}},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a shell, services and handle of its own, because the bar is placed during a
    // start. Only the runtime, host and hooks come from the fixture.
    platform::sim::SimPlatform placed_sim = platform::sim::make_platform();
    platform::Platform& placed_platform = placed_sim.platform;
    platform::sim::SimShell& placed_shell = *placed_sim.shell;
    platform::ShellWindowEvents placed_events{placed_shell};
    app_context::ManagedServices placed_services;
    events::EventEmitter placed_emitter{placed_events, placed_services};
    app_context::AppHandle placed{placed_services, runtime,        placed_emitter, host,
                                  hooks,           placed_platform};
    // Monitors and pointer are set before the start, since setup reads them when it places the
    // bar.
    placed_shell.set_monitors(c.monitors);
    placed_shell.move_cursor(c.cursor);
    platform::RunHooks run;
    run.setup = [&placed] { return create_windows(placed); };
    placed_shell.start(std::move(run));
    ASSERT_TRUE(placed_shell.settle());
    auto bar = placed_shell.window("bar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(ScreenPoint({bar->frame.x, bar->frame.y}), c.expected);
    placed_shell.exit_now(0);
    // The run is waited for before the services are released, so that nothing still running uses
    // them.
    placed_shell.wait_for_run();
    placed_services.release_all();
  }
}

TEST_F(Windows, WithoutMonitorsTheBarStaysWhereItWasMade) {
  // Has to precede the start, which is when the bar would be placed.
  shell.set_monitors({});
  start_app_windows();
  ASSERT_FALSE(shell.ending());
  auto bar = shell.window("bar");
  ASSERT_TRUE(bar);
  EXPECT_EQ(ScreenPoint({bar->frame.x, bar->frame.y}), ScreenPoint({0, 0}));
}

// Windows that cannot hand out one window's native object.
class NoNativeWindow final : public platform::WebWindowsWrapper {
 public:
  NoNativeWindow(platform::WebWindows* target, std::string label)
      : WebWindowsWrapper(target), label_(std::move(label)) {}
  // Fails for the one label given and passes the others on, so that a start gets as far as that
  // window before it breaks.
  platform::ShellResult<void*> native_window(std::string_view label) override {
    if (label == label_) return unexpected(platform::ShellError{"no native window"});
    return WebWindowsWrapper::native_window(label);
  }

 private:
  std::string label_;
};

TEST_F(Windows, AWindowWithoutItsNativeObjectFailsTheStartWithThatText) {
  // Each label breaks the start at a different window, and the error must come through from each.
  for (const char* label : {"notetaker", "hub", "bar"}) {
    SCOPED_TRACE(label);
    platform::sim::SimPlatform failing_sim = platform::sim::make_platform();
    platform::Platform& failing_platform = failing_sim.platform;
    platform::sim::SimShell& failing_shell = *failing_sim.shell;
    // Replaced before the handle is built over this platform. The test itself keeps reading the
    // simulated shell directly, past the wrapper.
    failing_platform.windows = std::make_shared<NoNativeWindow>(&failing_shell, label);
    app_context::ManagedServices failing_services;
    platform::ShellWindowEvents failing_events{failing_shell};
    events::EventEmitter failing_emitter{failing_events, failing_services};
    app_context::AppHandle failing{failing_services, runtime, failing_emitter, host, hooks,
                                   failing_platform};
    // Starts out as a success, so the failure asserted below can only come from create_windows.
    expected<void, std::string> result;
    platform::RunHooks run;
    run.setup = [&] {
      result = create_windows(failing);
      // Setup reports success whatever happened, so the shell keeps running and its windows can be
      // examined after the failure.
      return expected<void, std::string>();
    };
    failing_shell.start(std::move(run));
    ASSERT_TRUE(failing_shell.settle());
    ASSERT_FALSE(result);
    // Searches for the text instead of comparing it whole, so the error may carry more around it.
    EXPECT_NE(result.error().find("no native window"), std::string::npos) << result.error();
    // The hub may not have been made yet when an earlier window fails, so its existence is tested
    // before its visibility.
    EXPECT_FALSE(failing_shell.window("hub") && failing_shell.window("hub")->visible)
        << "the hub is not shown after a failed start";
    failing_shell.exit_now(0);
    failing_shell.wait_for_run();
    failing_services.release_all();
  }
}

}  // namespace
}  // namespace corvane::windows
