// The bar follows the function key's recording mode: a double tap makes a running dictation
// hands-free, and the bar shows it at the second press, while the dictation's phase stays as it
// was. The key comes through the simulated tap, as the tap's thread delivers it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "../dictation/dictation_fixture.hpp"
#include "../lib/lib_world.hpp"
#include "installed_bar.hpp"
#include "native_bar/bar_state.hpp"
#include "platform/sim/sim_function_key_tap.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/tap.hpp"

namespace corvane::native_bar {
namespace {

using corvane::testing::eventually;

using namespace std::chrono_literals;
using dictation::PhaseStatus;
using platform::TapEvent;

class BarRecordingMode : public lib::testing::LibWorld, public dictation::testing::DictationWorld {
 protected:
  void SetUp() override {
    repository = std::shared_ptr<store::Repository>(std::shared_ptr<void>(), &*repository_);
    services.manage(repository);
    services.manage(coordinator_);
    services.manage(controller);
    runtime_state->function_key_enabled = true;
    services.manage(runtime_state);
    start_app_windows();
    bar.install(app, shell);
    ASSERT_TRUE(shell.settle());
    ASSERT_TRUE(tapper.install_function_key_monitor(
        [this](std::uint8_t key_state) { key_thread->send_function_key_event(key_state); },
        [this] { return shortcut::should_swallow_function_key(*runtime_state); }));
  }
  void TearDown() override {
    tapper.remove_keyboard_monitor();
    key_thread.reset();
    bar.remove(app, shell);
    runtime.shutdown();
  }

  void key(bool down) {
    ASSERT_TRUE(sim_tap.tap_event(
        {TapEvent::Type::flags_changed, 63, down ? platform::kFunctionKeyFlag : 0}))
        << "the tap did not take the key";
  }
  // Waits until the bar shows a recording in `mode`.
  bool bar_shows(std::uint8_t mode) {
    return eventually([&] {
      (void)shell.settle();
      return bar.read(shell, [&](bar::BarView& view) {
        return view.phase() == ZARQO_BAR_PHASE_RECORDING && view.recording_mode() == mode;
      });
    });
  }
  std::vector<std::string> modes() { return payloads("hub", "shortcut://function-recording-mode"); }

  std::shared_ptr<store::Repository> repository;
  std::shared_ptr<shortcut::ShortcutController> controller =
      std::make_shared<shortcut::ShortcutController>();
  std::shared_ptr<shortcut::ShortcutRuntime> runtime_state =
      std::make_shared<shortcut::ShortcutRuntime>();
  VirtualClock key_clock;
  std::unique_ptr<shortcut::ShortcutEventThread> key_thread =
      std::make_unique<shortcut::ShortcutEventThread>(app, controller, runtime_state, key_clock,
                                                      [this] { sync_native_bar(app); });
  platform::sim::SimFunctionKeyTap sim_tap;
  shortcut::FunctionKeyTapper tapper{sim_tap, steady_clock()};
  testing::InstalledBar bar;
};

TEST_F(BarRecordingMode, ADoubleTapIntoHandsFreeShowsOnTheBarAtTheSecondPress) {
  put_in_phase(PhaseStatus::recording);
  key(true);
  key_clock.advance_by(100ms);
  key(false);  // a tap: its window opens, the mode stays held
  ASSERT_TRUE(eventually([&] { return (*runtime_state->state.lock())->pending_tap.has_value(); }))
      << "the tap's window did not open";
  sync_native_bar(app);
  ASSERT_TRUE(bar_shows(ZARQO_BAR_RECORDING_HELD)) << "the bar did not show the held recording";

  key_clock.advance_by(100ms);
  key(true);  // within the window: hands-free
  EXPECT_TRUE(bar_shows(ZARQO_BAR_RECORDING_FREE))
      << "the bar still shows mode "
      << int(bar.read(shell, [](bar::BarView& view) { return view.recording_mode(); }))
      << " after the double tap";
  EXPECT_EQ(dictation::status_of(dictation::snapshot(*coordinator_).phase), PhaseStatus::recording)
      << "the phase changed";
  EXPECT_EQ(modes(), (std::vector<std::string>{"\"held\"", "\"autonomous\""}));
}

}  // namespace
}  // namespace corvane::native_bar
