/*
 * Checks how dictation, meeting, language and speech model state turn into what the bar shows, and
 * on which thread the bar is driven. The first tests call plain mapping functions with fixed
 * inputs. The rest use a fixture that runs a simulated shell and a real bar controller over a
 * simulated window, and they register services one at a time, because the code under test decides
 * by which services are present. Bar updates are posted to the shell's main thread, so a test
 * first calls the function, then settles the shell, and only then looks at the window or the view.
 */
#include "native_bar/bar_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "../support/fake_insertion_host.hpp"
#include "../support/sim_world.hpp"
#include "../support/temp_dir.hpp"
#include "../transcription/fake_engine.hpp"
#include "bar/bar_panel.hpp"
#include "bar/bar_view.hpp"
#include "events/emitter.hpp"
#include "notetaker/coordinator.hpp"
#include "platform/shell_window_events.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "platform/sim/sim_bar_window.hpp"
#include "platform/sim/sim_shell.hpp"
#include "runtime/runtime.hpp"
#include "store/database.hpp"
#include "transcription/registry.hpp"

namespace corvane::native_bar {
namespace {

using namespace std::chrono_literals;

// Several phases share a code: transcribing and inserting both give 2, while saved, practice-ready
// and cancelled give 0 just as idle does.
TEST(BarCodes, DictationPhasesMapToBarPhases) {
  namespace p = dictation::phase;
  struct Case {
    dictation::DictationPhase phase;
    std::uint8_t code;
  } cases[] = {
      {p::Idle{}, 0},  {p::Recording{}, 1},     {p::Transcribing{}, 2}, {p::Inserting{}, 2},
      {p::Saved{}, 0}, {p::PracticeReady{}, 0}, {p::Cancelled{}, 0},    {p::Error{}, 3},
  };
  for (const Case& c : cases) {
    // The variant index is printed because the code alone would not tell which of the phases
    // sharing it failed.
    EXPECT_EQ(bar_phase(c.phase), c.code) << "variant " << c.phase.index();
  }
}

// The result is compared as exact text, so key order and spacing count as well as the values. The
// labels come from the built-in options, not from the settings, which hold only locale codes.
TEST(BarCodes, LanguageState) {
  const auto options = settings::language_options();
  settings::AppSettings s;
  s.saved_languages = {"en-GB", "nl-NL"};
  s.language = settings::LanguageChoice::specific("nl-NL");
  EXPECT_EQ(bar_language_state(options, s),
            R"j({"active_label":"NL","items":[{"locale":"en-GB","label":"English (UK)",)j"
            R"j("selected":false},{"locale":"nl-NL","label":"Dutch","selected":true}],)j"
            R"j("shortcut":"Alt+Space"})j");

  // A code no built-in option has is left out; the others keep their order.
  s.saved_languages = {"nl-NL", "xx-XX", "en-GB"};
  EXPECT_EQ(
      bar_language_state(options, s),
      R"j({"active_label":"NL","items":[{"locale":"nl-NL","label":"Dutch","selected":true},)j"
      R"j({"locale":"en-GB","label":"English (UK)","selected":false}],"shortcut":"Alt+Space"})j");

  // With nothing saved and a default choice the label is JSON null and the list is an empty array.
  // The shortcut's key names are translated on the way: Command becomes Super and Control becomes
  // Ctrl.
  s.saved_languages = {};
  s.language = settings::LanguageChoice{};
  s.shortcut = "Command+Control+D";
  EXPECT_EQ(bar_language_state(options, s),
            R"j({"active_label":null,"items":[],"shortcut":"Super+Ctrl+D"})j");
}

// The areas leave out the bottom panel: 800 - 30 = 770 and 2160 - 60 = 2100. The bar's 40 x 10 is
// already in pixels and is not scaled; only the gap below it is. On the second monitor that gives
// x = 1280 + 1920 - 20 = 3180 and y = 2100 - 10 - 28 = 2062.
TEST(BarFallbackPlacement, CentredOnTheCursorsMonitorAboveItsBottom) {
  // A 1280 x 800 monitor at scale 1 with a 30-pixel panel, and a 3840 x 2160 one at scale 2
  // to its right with a 60-pixel panel.
  const std::vector<MonitorArea> monitors{{0, 0, 1280, 770, 1}, {1280, 0, 3840, 2100, 2}};
  struct Case {
    std::optional<PixelPoint> cursor;
    std::optional<PixelPoint> at;
  } cases[] = {
      {PixelPoint{100, 100}, PixelPoint{640 - 20, 770 - 10 - 14}},
      // The second monitor's 14 points are 28 of its pixels.
      {PixelPoint{2000, 500}, PixelPoint{1280 + 1920 - 20, 2100 - 10 - 28}},
      {PixelPoint{-5, 900}, PixelPoint{620, 746}},  // on no monitor: the first
      {std::nullopt, PixelPoint{620, 746}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fallback_bar_position(40, 10, monitors, c.cursor), c.at);
  }
  // With no monitors there is nothing to fall back to, so the answer is empty even though a cursor
  // is given.
  EXPECT_EQ(fallback_bar_position(40, 10, {}, PixelPoint{1, 1}), std::nullopt);
}

// Forwards to the simulated window and notes every call made off the shell's main thread.
class MainThreadWindow final : public platform::BarWindow {
 public:
  // Both references are kept, so the loop and the target window must outlive this wrapper. The
  // fixture declares them before it.
  MainThreadWindow(platform::AppLoop& loop, platform::sim::SimBarWindow& target)
      : loop_(loop), target_(target) {}
  // The comma operator runs check() first and then yields the target's result, so a call is
  // counted before it is forwarded.
  void set_observer(platform::BarWindowObserver* o) override { check(), target_.set_observer(o); }
  bool exists() override { return check(), target_.exists(); }
  std::optional<platform::BarRect> frame() override { return check(), target_.frame(); }
  void set_frame(const platform::BarRect& f) override { check(), target_.set_frame(f); }
  void set_ignores_pointer(bool i) override { check(), target_.set_ignores_pointer(i); }
  void set_visible(bool v) override { check(), target_.set_visible(v); }
  void redraw() override { check(), target_.redraw(); }
  void want_frames(bool w) override { check(), target_.want_frames(w); }
  std::vector<platform::BarScreen> screens() override { return check(), target_.screens(); }
  std::optional<platform::BarScreen> window_screen() override {
    return check(), target_.window_screen();
  }
  std::optional<platform::BarPoint> pointer() override { return check(), target_.pointer(); }
  bool active_window_full_screen() override { return check(), target_.active_window_full_screen(); }
  bool reduce_motion() override { return check(), target_.reduce_motion(); }
  void popup_menu(const std::string& t, const std::vector<platform::BarMenuItem>& items,
                  std::function<void(std::uint8_t)> chosen) override {
    check(), target_.popup_menu(t, items, std::move(chosen));
  }

  // Atomic because the calls it counts come, by definition, from other threads than the main one,
  // possibly several at once.
  std::atomic<int> off_main{0};

 private:
  // A call from the wrong thread is only counted and still goes through, so a test can check the
  // bar's behaviour and the thread rule separately.
  void check() {
    if (!loop_.is_main_thread()) ++off_main;
  }
  platform::AppLoop& loop_;
  platform::sim::SimBarWindow& target_;
};

class BarStateTest : public ::testing::Test {
 protected:
  // The shell has to be running before on_main can do anything, so it is started and settled
  // first. The panel and the controller are then created on its main thread.
  void SetUp() override {
    platform::RunHooks run_hooks;
    run_hooks.setup = []() -> expected<void, std::string> { return {}; };
    shell.start(std::move(run_hooks));
    ASSERT_TRUE(shell.settle());
    ASSERT_TRUE(shell.on_main([&] {
      main_thread = std::make_unique<platform::sim::SimMainThread>(clock);
      panel = std::make_shared<ZQVellothBarPanel>(ZQVellothBarPanel{window, *main_thread, clock});
      controller = zarqo_velloth_bar_install(panel.get(), nullptr, nullptr);
    }));
    ASSERT_NE(controller, nullptr);
  }
  // The order matters. Releasing the services lets a managed BarState go, settling runs what that
  // posted, and the controller is freed on the main thread while the loop still runs. Only then is
  // the shell ended and the runtime shut down.
  void TearDown() override {
    services.release_all();
    (void)shell.settle();
    (void)shell.on_main([&] { bar::delete_controller(controller); });
    // A shell that is already on its way out must not be told to exit again, but its run is waited
    // for either way.
    if (!shell.ending()) shell.exit_now(0);
    shell.wait_for_run();
    runtime.shutdown();
  }

  // Kept out of SetUp so that tests can also run with a controller installed but no BarState
  // managed.
  void install_bar_state() {
    services.manage(std::make_shared<BarState>(app, controller, nullptr, panel));
  }
  // With `ready` false the registry is managed but its engine is never prepared, which stands for
  // a model still loading.
  void add_models(bool ready) {
    std::vector<std::unique_ptr<transcription::SpeechEngine>> engines;
    engines.push_back(std::make_unique<transcription::testing::FakeEngine>("model"));
    auto models = std::make_shared<transcription::SpeechModelRegistry>(std::move(engines), "model");
    if (ready) {
      ASSERT_TRUE(models->prepare_selected_engine().has_value());
    }
    services.manage(models);
  }
  // Valid until TearDown deletes the controller, so also after the services have been released.
  bar::BarView& view() { return *bar::controller_view(controller); }

  corvane::testing::SimWorld world;
  corvane::testing::FakeInsertionHost host{world.clock};
  platform::sim::SimShell& shell = world.shell;
  app_context::ManagedServices services;
  platform::ShellWindowEvents window_events{shell};
  events::EventEmitter events{window_events, services};
  runtime::Runtime runtime{{.name_prefix = "test", .workers = 1, .blocking_threads = 1}};
  app_context::AppHooks hooks;
  platform::Platform& app_platform = world.platform;
  app_context::AppHandle app{services, runtime, events, host, hooks, app_platform};

  VirtualClock clock;
  std::unique_ptr<platform::sim::SimMainThread> main_thread;
  platform::sim::SimBarWindow sim_window{{600, 44, 40, 10}, {0, 0, 1280, 800}, 30};
  MainThreadWindow window{shell, sim_window};
  // Declared after the window, main thread and clock it is built from. Members are destroyed in
  // reverse order, so the fixture's share of it goes first.
  std::shared_ptr<ZQVellothBarPanel> panel;
  ZQVellothBarController* controller = nullptr;
};

TEST_F(BarStateTest, VisibleExactlyWhileTheModelIsReady) {
  install_bar_state();
  refresh_bar_visibility(app);  // no speech models at all
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(sim_window.visible());
  add_models(true);
  std::thread other([&] { refresh_bar_visibility(app); });
  // Joining before settling ensures the refresh has returned, so what it posted is already queued
  // when the shell settles.
  other.join();
  ASSERT_TRUE(shell.settle());
  EXPECT_TRUE(sim_window.visible()) << "a ready model did not show the bar";
  EXPECT_EQ(window.off_main, 0) << "the bar was driven off the main thread";
}

// A meeting that is under way keeps the bar up without a ready model, and the bar shows its
// phase code and elapsed time; a meeting in error holds it up too, so the user sees the error.
TEST_F(BarStateTest, AMeetingShowsItsPhaseAndKeepsTheBarUp) {
  // The coordinator needs an events receiver, but this test writes the phase itself and reads only
  // the bar.
  struct QuietEvents final : notetaker::NotetakerEvents {
    void state(notetaker::NotetakerSnapshot) override {}
    void changed(std::string_view) override {}
  };
  corvane::testing::TempDir dir;
  auto repository = store::open_application_database(dir / "data");
  ASSERT_TRUE(repository) << repository.error();
  auto meeting = notetaker::start_coordinator(
      *repository, dir / "audio", *repository, std::make_shared<std::atomic<bool>>(false),
      {std::make_shared<QuietEvents>(), nullptr, nullptr, std::make_shared<VirtualClock>()});
  services.manage(meeting);
  install_bar_state();
  struct Case {
    notetaker::NotetakerPhase phase;
    std::uint8_t code;
    bool visible;
  };
  // No speech models are added, so only the meeting can hold the bar up. Idle comes last so that
  // the bar is seen going down after it was shown.
  for (const Case& k : {Case{notetaker::NotetakerPhase::paused, 2, true},
                        Case{notetaker::NotetakerPhase::stopping, 3, true},
                        Case{notetaker::NotetakerPhase::error, 4, true},
                        Case{notetaker::NotetakerPhase::idle, 0, false}}) {
    {
      // The inner scope frees the lock before the refresh and the sync, which have to read the
      // same meeting state.
      PoisonableLock lock(meeting->meeting_state_lock);
      ASSERT_TRUE(lock);
      meeting->meeting_state.phase = k.phase;
      meeting->meeting_state.elapsed_ms = 61000;
    }
    refresh_bar_visibility(app);
    sync_native_bar(app);
    ASSERT_TRUE(shell.settle());
    EXPECT_EQ(sim_window.visible(), k.visible) << notetaker::phase_name(k.phase);
    EXPECT_EQ(view().notetaker_phase(), k.code) << notetaker::phase_name(k.phase);
  }
  // These are checked on the mapping alone. Processing shares code 3 with stopping.
  const std::pair<notetaker::NotetakerPhase, std::uint8_t> codes[] = {
      {notetaker::NotetakerPhase::idle, 0},
      {notetaker::NotetakerPhase::starting, 5},
      {notetaker::NotetakerPhase::recording, 1},
      {notetaker::NotetakerPhase::processing, 3}};
  for (const auto& [phase, code] : codes) EXPECT_EQ(bar_notetaker_phase(phase), code);
}

// SetUp installs a controller, but without a managed BarState the refresh turns to the shell
// window labelled "bar" instead.
TEST_F(BarStateTest, WithoutTheNativeBarThePageWindowIsPlacedOnTheCursorsMonitor) {
  platform::WindowOptions options;
  options.label = "bar";
  options.width = 40;
  options.height = 10;
  ASSERT_TRUE(shell.on_main([&] { ASSERT_TRUE(shell.create_window(options)); }));
  shell.set_monitors({{{0, 0, 1280, 770}, 1}, {{1280, 0, 3840, 2100}, 2}});
  shell.move_cursor({2000, 500});
  add_models(true);
  refresh_bar_visibility(app);
  ASSERT_TRUE(shell.settle());
  // Starts as an error, so a frame that was never read fails the check below with a clear message.
  platform::ShellResult<platform::ScreenRect> frame = unexpected(platform::ShellError{"not read"});
  ASSERT_TRUE(shell.on_main([&] { frame = shell.window_frame("bar"); }));
  ASSERT_TRUE(frame) << frame.error().message;
  // Worked out from the frame's own size, so it holds whether or not the shell scaled the
  // requested width: 40 wide gives 3180, 80 wide gives 3160.
  EXPECT_EQ(frame->x, 1280 + (3840 - frame->width) / 2);
  // 14 points are 28 pixels on the scale-2 monitor.
  EXPECT_EQ(frame->y, 2100 - frame->height - 28);
  EXPECT_TRUE(shell.window_visible("bar").value_or(false));
}

// Differs from having no models at all: here a registry is managed, yet its unprepared engine must
// still not show the bar.
TEST_F(BarStateTest, LoadingModelHidesTheBar) {
  install_bar_state();
  add_models(false);
  refresh_bar_visibility(app);
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(sim_window.visible());
}

TEST_F(BarStateTest, LevelsAreClampedAndPostedToTheMainThread) {
  install_bar_state();
  ASSERT_TRUE(shell.on_main([&] { zarqo_velloth_bar_set_state(controller, nullptr, 1, 2, true); }));
  // Both values lie outside 0 to 1, one on each side, and come from a second thread, so one call
  // covers clamping and posting. The expected level is 0.8 * 0.72 = 0.576.
  std::thread other([&] { forward_bar_level(app, 2.0f, -0.5f); });
  other.join();
  ASSERT_TRUE(shell.settle());
  // rms 1 and peak 0: a = 1, b = 0, smoothed from 0 by the rising factor.
  EXPECT_NEAR(view().waveform().smoothed_level(), 0.8 * 0.72, 1e-9);
  EXPECT_EQ(window.off_main, 0);
}

// The controller from SetUp exists, but these functions find the bar through the managed BarState,
// so its view must stay untouched.
TEST_F(BarStateTest, WithoutTheBarNothingIsPosted) {
  forward_bar_level(app, 0.5f, 0.5f);
  sync_native_bar(app);
  refresh_bar_visibility(app);
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(view().waveform().smoothed_level(), 0);
  EXPECT_FALSE(sim_window.visible());
}

TEST_F(BarStateTest, ReleasingTheStateDestroysTheBarOnTheMainThread) {
  std::weak_ptr<ZQVellothBarPanel> weak_panel = panel;
  auto context = std::make_shared<int>(7);
  std::weak_ptr<int> weak_context = context;
  // The context is moved in, leaving BarState's side as its only owner. The weak pointer can
  // therefore expire only when the bar lets go of it.
  services.manage(std::make_shared<BarState>(app, controller, std::move(context), panel));
  // Drops the fixture's own share; otherwise the panel would stay alive whatever BarState did.
  panel.reset();
  services.release_all();
  ASSERT_TRUE(shell.settle());
  // The release detaches the view but does not free it, which is why it can still be read here and
  // why TearDown deletes the controller.
  EXPECT_TRUE(view().detached());
  EXPECT_TRUE(weak_context.expired()) << "the callback context outlived the bar";
  EXPECT_TRUE(weak_panel.expired());
  EXPECT_EQ(window.off_main, 0);
}

}  // namespace
}  // namespace corvane::native_bar
