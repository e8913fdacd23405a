/*
 * Drives a BarView through pointer moves, clicks and state changes and checks what it shows, where
 * it puts its window and which codes it sends. The window, main thread and clock are simulated, so
 * time moves only when a test advances it, and delayed or posted work runs then. Codes arrive
 * through record_code in the fixture's vector. The bar opens for the pointer, a recording, a
 * meeting or a standing error, and most tests check how these combine.
 */
#include "bar/bar_view.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "platform/sim/sim_bar_window.hpp"
#include "platform/sim/sim_main_thread.hpp"

namespace corvane::bar {
namespace {

using namespace std::chrono_literals;

constexpr platform::BarRect kScreen{0, 0, 1280, 800};
constexpr double kDock = 30;  // the work area starts 30 points above the screen's bottom

// The context is the fixture's codes vector, passed to BarView::create. None of the codes tested
// here carries a payload.
void record_code(std::uint32_t code, const char* payload, void* context) {
  EXPECT_EQ(payload, nullptr);
  static_cast<std::vector<std::uint32_t>*>(context)->push_back(code);
}

// Six points per character, bold or not, which makes tooltip widths independent of installed
// fonts.
std::size_t fixed_width(const std::string& text, std::size_t) { return text.size() * 6; }

// The members' order matters: main_thread needs the clock, and the view is declared last so that
// it is destroyed first, while the window, clock, codes and text_width it uses still exist.
class BarViewTest : public ::testing::Test {
 protected:
  void SetUp() override { make_view(); }

  // A fresh view in the same window (the old one lets go of the window first).
  void make_view() {
    view.reset();
    // The measuring function looks at text_width on each call, so a test can swap the widths after
    // the view exists.
    view = BarView::create(window, main_thread, clock, record_code, &codes,
                           [this](const std::string& text, std::size_t bold_from) {
                             return text_width ? text_width(text) : fixed_width(text, bold_from);
                           });
    view->prepare_persistent_panel();
    view->set_shortcut_label("Alt+Space");
  }

  // Needs a window that still exists, as the optional frame is dereferenced unchecked.
  platform::BarRect frame() { return *window.frame(); }

  // The pointer onto the middle of the collapsed pill.
  void point_at_pill() {
    // The offsets suit the collapsed 40 by 10 window, where the pill covers x 0..40 and y 2..10.
    // In an open window the same offsets land beside the row.
    const platform::BarRect f = frame();
    window.move_pointer(platform::BarPoint{f.x + 20, f.y + 6});
  }
  void point_away() { window.move_pointer(platform::BarPoint{100, 500}); }

  void expand_by_pointer() {
    point_at_pill();
    ASSERT_TRUE(view->expanded()) << "the pointer on the pill did not expand the bar";
  }

  // Covers the controls, waveform and tooltip, but not the status pill or the availability dot.
  bool any_bar_animation() {
    for (ZQBarControl c = kDictation; c <= kAccept; ++c) {
      if (!view->button(c).animations.empty()) return true;
    }
    return !view->waveform_layer().animations.empty() || !view->tooltip().animations.empty();
  }

  VirtualClock clock;
  platform::sim::SimMainThread main_thread{clock};
  platform::sim::SimBarWindow window{{600, 300, 224, 76}, kScreen, kDock};
  std::vector<std::uint32_t> codes;
  std::function<double(const std::string&)> text_width;
  std::shared_ptr<BarView> view;
};

// Preparing sets size and height above the dock but leaves x at the window's initial 600. Centring
// is seen later, when the bar expands or finishes collapsing.
TEST_F(BarViewTest, PreparedBarIsAPillAtTheBottomThatLetsClicksThrough) {
  const platform::BarRect f = frame();
  EXPECT_EQ(f.x, 600);
  EXPECT_EQ(f.y, kDock + 14);
  EXPECT_EQ(f.width, 40);
  EXPECT_EQ(f.height, 10);
  EXPECT_TRUE(window.ignores_pointer());
  EXPECT_FALSE(view->expanded());
  const Button& pill = view->button(kDictation);
  EXPECT_EQ(pill.frame.width, 40);
  EXPECT_EQ(pill.frame.height, 8);
  EXPECT_EQ(pill.corner_radius, 4);
  EXPECT_EQ(pill.border, Rgba::grey(1, 0.55));
  EXPECT_TRUE(view->button(kNotetaker).hidden);
  EXPECT_FALSE(window.click(20, 5)) << "the collapsed bar took a click";
  EXPECT_TRUE(codes.empty());
}

// A full-screen window covers the dock, so the 14-point margin counts from the screen edge instead
// of from the work area. Each of the two notifications must place the bar anew.
TEST_F(BarViewTest, FullScreenWindowPutsTheBarAboveTheScreenEdge) {
  window.set_full_screen(true);
  view->active_window_changed();
  EXPECT_EQ(frame().y, 14);
  window.set_full_screen(false);
  view->screens_changed();
  EXPECT_EQ(frame().y, kDock + 14);
}

// With the pill at x 0..40 and y 2..10 in the window, the margins give x -6..46 and a top of 14.
// There is no margin below: 1.9 is already outside.
TEST_F(BarViewTest, ActivationRectangleIsThePillWithItsMargins) {
  struct Case {
    double dx, dy;
    bool expands;
  } cases[] = {
      {20, 6, true},                                          // on the pill
      {-5.9, 3, true},                                        // within 6 points left
      {45.9, 3, true},                                        // within 6 points right
      {20, 13.9, true},                                       // within 4 points above
      {-6.1, 3, false}, {20, 14.1, false}, {20, 1.9, false},  // below the pill
  };
  for (const Case& c : cases) {
    // A fresh view per row, since an expansion in one row would hide a failure in the next. The
    // frame is read again because the window may have been left elsewhere.
    make_view();
    const platform::BarRect f = frame();
    window.move_pointer(platform::BarPoint{f.x + c.dx, f.y + c.dy});
    EXPECT_EQ(view->expanded(), c.expands) << "pointer at " << c.dx << ", " << c.dy;
  }
}

TEST_F(BarViewTest, ExpandingCentresTheRowAndHoversTheDictationControl) {
  expand_by_pointer();
  const platform::BarRect f = frame();
  EXPECT_EQ(f.width, 224);
  EXPECT_EQ(f.height, 76);
  EXPECT_EQ(f.x, 640 - 78) << "the dictation control is not centred on the screen";
  EXPECT_FALSE(window.ignores_pointer());
  // The pointer stayed at screen x 620 while the window moved to 562, so it is now at 58, inside
  // the dictation control's 54..102.
  EXPECT_EQ(view->hovered_control(), kDictation);
  EXPECT_EQ(view->tooltip().text, "Dictate Alt+Space");
  // "Dictate " with its space is 8 characters, so the bold part starts at index 8.
  EXPECT_EQ(view->tooltip().bold_from, 8u) << "the key name is not set apart";
  EXPECT_FALSE(view->tooltip().hidden);
  EXPECT_EQ(view->button(kDictation).symbol, "mic.fill");
  // The dictation control widens from the pill and grows up from its baseline.
  const Button& primary = view->button(kDictation);
  ASSERT_NE(primary.animation("zarqo-width"), nullptr);
  EXPECT_EQ(primary.animation("zarqo-width")->from[0], 40);
  EXPECT_EQ(primary.animation("zarqo-width")->to[0], 48);
  ASSERT_NE(primary.animation("zarqo-baseline-scale"), nullptr);
  // The pill is 8 high and the control 32, so the vertical scale starts at 8 / 32 = 0.25 and the
  // motion begins at the pill's height.
  EXPECT_EQ(primary.animation("zarqo-baseline-scale")->from[1], 0.25);
  EXPECT_EQ(primary.anchor_x, 0.5);
  EXPECT_EQ(primary.anchor_y, 0);
  ASSERT_NE(view->button(kScratchpad).animation("zarqo-baseline-scale"), nullptr);
  EXPECT_EQ(view->button(kScratchpad).animation("zarqo-baseline-scale")->from[0], 0.25);
  // The tracked area reaches 6 points past the 116-wide row on both sides: 54 - 6 = 48, and 116 +
  // 12 = 128.
  EXPECT_EQ(view->tracking_area().x, 48);
  EXPECT_EQ(view->tracking_area().width, 128);
  EXPECT_EQ(view->tracking_area().height, 40);
  EXPECT_TRUE(window.wants_frames()) << "animations run without frames";
}

TEST_F(BarViewTest, ExpandingFollowsTheScreenUnderThePointer) {
  window.add_screen({{1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}, 2});
  window.move_pointer(platform::BarPoint{2000, 500});
  // A meeting opens the bar without the pointer being on the pill, so only the screen under the
  // pointer can decide the place: the second screen's middle is 1280 + 960 = 2240.
  view->set_notetaker_state(1, 0);
  EXPECT_EQ(frame().x, 1280 + 960 - 78);
}

TEST_F(BarViewTest, LeavingCollapsesAfterFortyMilliseconds) {
  expand_by_pointer();
  const std::uint64_t before = view->transition_revision();
  point_away();
  EXPECT_FALSE(view->expanded());
  EXPECT_TRUE(view->collapsing());
  // Revision, click-through and hidden tooltip change as soon as the collapse starts; the window
  // keeps its size until the delay has passed.
  EXPECT_EQ(view->transition_revision(), before + 1);
  EXPECT_TRUE(view->tooltip().hidden);
  EXPECT_TRUE(window.ignores_pointer());
  // The pill shape at once, squeezed towards its baseline until the window shrinks.
  EXPECT_EQ(view->button(kDictation).frame.width, 40);
  // Holding the end state keeps the control from springing back to full height between the
  // animation's end and the window's shrinking.
  EXPECT_TRUE(view->button(kDictation).animation("zarqo-baseline-scale")->keeps_end_state);
  // 39 + 1 ms brackets the delay, so the completion must come at exactly 40 ms.
  clock.advance_by(39ms);
  EXPECT_EQ(frame().width, 224) << "the collapse completed early";
  clock.advance_by(1ms);
  EXPECT_EQ(frame().width, 40);
  EXPECT_EQ(frame().height, 10);
  EXPECT_EQ(frame().x, 640 - 20);
  EXPECT_FALSE(view->collapsing());
  // The pointer was away when the collapse completed, so the pill may react to it at once.
  EXPECT_TRUE(view->activation_armed());
  EXPECT_TRUE(view->button(kNotetaker).hidden);
  EXPECT_EQ(view->button(kDictation).animation("zarqo-baseline-scale"), nullptr);
  EXPECT_TRUE(view->button(kDictation).symbol.empty());
}

TEST_F(BarViewTest, PointerRestingOnThePillDoesNotExpandItAgain) {
  expand_by_pointer();
  view->set_state(1, 2, false);
  // The recording ends while the pointer rests where the pill will be.
  window.move_pointer(platform::BarPoint{640, frame().y + 6});
  // Leaving the recording collapses the bar although the pointer is over it.
  view->set_state(0, 0, false);
  EXPECT_TRUE(view->collapsing());
  clock.advance_by(40ms);
  ASSERT_FALSE(view->collapsing());
  // Completing under the pointer leaves the pill unarmed. Otherwise the next small move would
  // reopen a bar that has just closed; only leaving the pill arms it again.
  EXPECT_FALSE(view->activation_armed());
  point_at_pill();
  EXPECT_FALSE(view->expanded()) << "a resting pointer expanded the bar";
  point_away();
  EXPECT_TRUE(view->activation_armed());
  point_at_pill();
  EXPECT_TRUE(view->expanded());
}

TEST_F(BarViewTest, ExpandingAgainWithinFortyMillisecondsCancelsTheCompletion) {
  expand_by_pointer();
  point_away();
  clock.advance_by(20ms);
  // Halfway through, the width on screen lies between the open 48 and the collapsed 40. It is
  // saved as the expected start of the next animation.
  const double shown_width = view->button(kDictation).shown_width(clock.now());
  EXPECT_GT(shown_width, 40);
  EXPECT_LT(shown_width, 48);
  // A pointer move during the collapse changes nothing.
  point_at_pill();
  EXPECT_FALSE(view->expanded());
  // A pointer cannot reopen a collapsing bar, but a meeting can.
  view->set_notetaker_state(1, 0);
  ASSERT_TRUE(view->expanded());
  // The row continues from what is on screen.
  const Animation* width = view->button(kDictation).animation("zarqo-width");
  ASSERT_NE(width, nullptr);
  EXPECT_DOUBLE_EQ(width->from[0], shown_width);
  // This passes the moment at which the first collapse would have completed, so a completion that
  // still acted would shrink the window here.
  clock.advance_by(40ms);
  EXPECT_EQ(frame().width, 224) << "a stale completion collapsed the bar";
  EXPECT_FALSE(view->button(kNotetaker).hidden);
}

TEST_F(BarViewTest, CollapseCompletionAfterARecordingStartedDoesNothing) {
  expand_by_pointer();
  point_away();
  // The recording starts before the 40 ms are over, so it must take the bar back from the pending
  // collapse.
  view->set_state(1, 1, false);
  EXPECT_TRUE(view->expanded());
  EXPECT_FALSE(view->collapsing());
  clock.advance_by(100ms);
  EXPECT_EQ(frame().width, 224);
  EXPECT_FALSE(view->waveform_layer().hidden);
}

TEST_F(BarViewTest, HeldRecordingShowsTheWaveformAndTurningFreeAddsCancelAndAccept) {
  view->set_state(1, 1, false);
  EXPECT_TRUE(view->expanded());
  EXPECT_TRUE(window.ignores_pointer()) << "a held recording caught the pointer";
  // While recording, the dictation button takes the waveform's rectangle and is disabled.
  EXPECT_EQ(view->button(kDictation).frame.x, 39);
  EXPECT_EQ(view->button(kDictation).frame.width, 78);
  EXPECT_FALSE(view->button(kDictation).enabled);
  EXPECT_FALSE(view->waveform_layer().hidden);
  EXPECT_TRUE(view->button(kCancel).hidden);
  EXPECT_TRUE(view->button(kNotetaker).hidden);
  EXPECT_EQ(view->hovered_control(), kNoControl);
  // Even a pointer right over the waveform does not make the held bar catch clicks, since it
  // offers no control to press.
  window.move_pointer_in_window(78, 18);
  EXPECT_TRUE(window.ignores_pointer());

  // The switch from mode 1 to mode 2 happens in the open bar, so only cancel and accept scale in.
  view->set_state(1, 2, false);
  const Button& cancel = view->button(kCancel);
  const Button& accept = view->button(kAccept);
  EXPECT_FALSE(cancel.hidden);
  EXPECT_FALSE(accept.hidden);
  EXPECT_EQ(cancel.frame.x, 5);
  EXPECT_EQ(accept.frame.x, 119);
  ASSERT_NE(cancel.animation("zarqo-baseline-scale"), nullptr);
  EXPECT_EQ(cancel.animation("zarqo-baseline-scale")->from[0], 0.25);
  EXPECT_EQ(accept.background, Rgba::grey(1, 1));
  EXPECT_EQ(accept.tint, Rgba::grey(0, 1));
  EXPECT_FALSE(window.ignores_pointer());

  // The same mode again re-applies the look without the scale-in.
  clock.advance_by(100ms);
  // The tick drops animations that have run out. Without it, an old scale-in could be mistaken for
  // a new one below.
  view->frame_tick();
  view->set_state(1, 2, false);
  EXPECT_EQ(view->button(kCancel).animation("zarqo-baseline-scale"), nullptr);

  window.move_pointer_in_window(21, 18);
  EXPECT_EQ(view->hovered_control(), kCancel);
  EXPECT_EQ(view->tooltip().text, "Cancel");
  EXPECT_EQ(view->button(kCancel).background, Rgba::grey(0.34, 1));
  // Clicks only send codes: the bar stays in free mode until set_state says otherwise, so cancel
  // can still be pressed after accept. The waveform takes its click but sends nothing.
  ASSERT_TRUE(window.click(135, 18));
  ASSERT_TRUE(window.click(21, 18));
  ASSERT_TRUE(window.click(78, 18));  // the waveform
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{4, 3}));
}

TEST_F(BarViewTest, LevelsReachTheWaveformOnlyWhileRecording) {
  // A level that arrives at rest is dropped, so the next recording does not start with a raised
  // waveform.
  view->set_level(1, 1);
  EXPECT_EQ(view->waveform().smoothed_level(), 0);
  view->set_state(1, 2, false);
  view->set_level(1, 1);
  EXPECT_NEAR(view->waveform().smoothed_level(), 0.72, 1e-12);
  view->set_state(0, 0, false);
  EXPECT_EQ(view->waveform().smoothed_level(), 0) << "leaving the recording kept the level";
  EXPECT_TRUE(view->waveform_layer().hidden);
}

// The tooltip names the shortcut the core last sent, also when it changes under the pointer.
TEST_F(BarViewTest, DictationTooltipNamesTheCurrentShortcut) {
  expand_by_pointer();
  ASSERT_EQ(view->hovered_control(), kDictation);
  // The pointer does not move, so the visible tooltip must be rebuilt by the label change itself.
  view->set_shortcut_label("Ctrl+Super+D");
  EXPECT_EQ(view->tooltip().text, "Dictate Ctrl+Super+D");
  EXPECT_EQ(view->tooltip().bold_from, 8u) << "the shortcut is not set apart";
  // Without a shortcut to name, the tooltip says only what the control does.
  view->set_shortcut_label("");
  EXPECT_EQ(view->tooltip().text, "Dictate");
  EXPECT_EQ(view->tooltip().bold_from, std::string::npos);
}

// In phase 2 the window still takes the click, but no code goes out. Phase 3 sends the same code 2
// as phase 0 and differs only in its texts.
TEST_F(BarViewTest, DictationClickDependsOnThePhase) {
  struct Case {
    std::uint8_t phase;
    std::vector<std::uint32_t> codes;
    const char* tooltip;
    const char* label;
  } cases[] = {
      {0, {2}, "Dictate Alt+Space", "Start dictation"},
      {2, {}, "Dictate Alt+Space", "Start dictation"},
      {3, {2}, "Review dictation error", "Review dictation error"},
  };
  for (const Case& c : cases) {
    make_view();
    codes.clear();
    view->set_state(c.phase, 0, false);
    // In phase 3 the error has already opened the bar. In the other phases it is the pointer that
    // opens it.
    expand_by_pointer();
    ASSERT_TRUE(window.click(78, 18));
    EXPECT_EQ(codes, c.codes) << "phase " << int(c.phase);
    EXPECT_EQ(view->tooltip().text, c.tooltip);
    EXPECT_EQ(view->button(kDictation).accessibility_label, c.label);
    // Only the error text has no shortcut to set in bold.
    EXPECT_EQ(view->tooltip().bold_from == std::string::npos, c.phase == 3);
  }
}

// A standing error keeps the bar open on the dictation control with its tooltip, wherever the
// pointer is, from the end of a recording or from rest, until the error is cleared.
TEST_F(BarViewTest, AStandingErrorKeepsTheBarOpenWithItsTooltip) {
  struct Case {
    const char* name;
    std::uint8_t mode_before;
  } cases[] = {{"from rest", 0}, {"from a recording", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_view();
    codes.clear();
    // Moves the pointer off first, so that hovering cannot be what opens the bar or shows the
    // tooltip.
    point_away();
    if (c.mode_before != 0) view->set_state(1, c.mode_before, false);
    view->set_state(3, 0, false);
    EXPECT_TRUE(view->expanded()) << "the error did not open the bar";
    EXPECT_FALSE(window.ignores_pointer());
    EXPECT_FALSE(view->tooltip().hidden);
    EXPECT_EQ(view->tooltip().text, "Review dictation error");
    point_away();
    EXPECT_TRUE(view->expanded()) << "the bar closed while the error stands";
    EXPECT_FALSE(view->tooltip().hidden) << "the error's tooltip went with the pointer";
    ASSERT_TRUE(window.click(78, 18));
    EXPECT_EQ(codes, std::vector<std::uint32_t>{2});

    // With the pointer away, nothing else holds the bar open, so clearing the error starts the
    // collapse at once.
    view->set_state(0, 0, false);
    EXPECT_FALSE(view->expanded()) << "the cleared error left the bar open";
    EXPECT_TRUE(view->tooltip().hidden);
    EXPECT_TRUE(window.ignores_pointer());
  }
}

TEST_F(BarViewTest, RowClicksSendTheirCodes) {
  expand_by_pointer();
  ASSERT_TRUE(window.click(120, 18));  // notetaker
  ASSERT_TRUE(window.click(154, 18));  // scratchpad
  // The open window is wider than the row, so it takes this click, but no control lies there and
  // no code is sent.
  ASSERT_TRUE(window.click(20, 18));   // beside the row
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{9, 8}));
  // Without expansion a direct press sends nothing.
  point_away();
  // Calls the handler directly, past the window's click-through, to show that the view itself
  // checks that it is expanded.
  view->control_pressed(kDictation);
  EXPECT_EQ(codes.size(), 2u);
}

TEST_F(BarViewTest, HoverColoursChangeWithoutAnimation) {
  expand_by_pointer();
  // Lets the expansion animations finish and be dropped, so that anything found on the button
  // below would come from hovering.
  clock.advance_by(200ms);
  view->frame_tick();
  window.move_pointer_in_window(154, 18);
  const Button& scratchpad = view->button(kScratchpad);
  EXPECT_EQ(view->hovered_control(), kScratchpad);
  EXPECT_EQ(scratchpad.background, Rgba::grey(0.23, 1));
  EXPECT_EQ(scratchpad.border, Rgba::grey(1, 0.25));
  EXPECT_TRUE(scratchpad.animations.empty());
  // The dictation control falls back to its resting colour as the hover moves on.
  EXPECT_EQ(view->button(kDictation).background, Rgba::grey(0.025, 1));
  EXPECT_EQ(view->tooltip().text, "Scratchpad");
  // The tooltip slides from the dictation control to the scratchpad.
  ASSERT_NE(view->tooltip().animation("zarqo-tooltip-position"), nullptr);
  window.move_pointer_in_window(200, 18);  // in the hit box, on no control
  EXPECT_EQ(view->hovered_control(), kNoControl);
  EXPECT_EQ(scratchpad.background, Rgba::grey(0.025, 1));
  EXPECT_EQ(scratchpad.border, Rgba::grey(1, 0.2));
  EXPECT_TRUE(view->tooltip().hidden);
}

// The bubble is the text width plus 24, but at least 82. It is centred on its control and then
// pushed inside the 224-wide view: with text 176 it is 200 wide and would span 54..254, so it
// moves to 24. Over cancel, 21 - 41 = -20 becomes 0.
TEST_F(BarViewTest, TooltipStaysInsideTheView) {
  struct Case {
    double text_width;
    double pointer_x;  // over a control, in the window
    std::uint8_t mode;
    double x, width;
  } cases[] = {
      {10, 78, 0, 37, 82},     // narrow text: 82 wide, centred on the dictation control
      {176, 154, 0, 24, 200},  // would pass the right edge: ends at it
      {290, 78, 0, 0, 314},    // wider than the view: starts at 0
      {10, 21, 2, 0, 82},      // would start left of the view: starts at 0
  };
  for (const Case& c : cases) {
    make_view();
    // Set before the bar opens, so that the tooltip is first measured with this width.
    text_width = [w = c.text_width](const std::string&) { return w; };
    if (c.mode != 0)
      view->set_state(1, c.mode, false);
    else
      expand_by_pointer();
    window.move_pointer_in_window(c.pointer_x, 18);
    ASSERT_FALSE(view->tooltip().hidden);
    EXPECT_EQ(view->tooltip().frame.x, c.x) << "text width " << c.text_width;
    EXPECT_EQ(view->tooltip().frame.width, c.width);
    EXPECT_EQ(view->tooltip().frame.y, 39);
    EXPECT_EQ(view->tooltip().frame.height, 34);
    // Back to fixed_width before the next row builds its view.
    text_width = nullptr;
  }
}

TEST_F(BarViewTest, MeetingShowsItsStatusAndBlocksTheCollapse) {
  // 187900 ms are 187 whole seconds, shown as 03:07; the remaining 900 ms are cut off, not rounded
  // up.
  view->set_notetaker_state(1, 3 * 60000 + 7900);
  EXPECT_TRUE(view->expanded());
  EXPECT_FALSE(window.ignores_pointer());
  EXPECT_EQ(view->notetaker_status(), "Recording \u00b7 03:07");
  EXPECT_EQ(view->status_pill().title, "Recording \u00b7 03:07");
  EXPECT_FALSE(view->status_pill().hidden);
  EXPECT_EQ(view->button(kNotetaker).accessibility_label, "Recording \u00b7 03:07. Notetaker");
  EXPECT_EQ(view->button(kNotetaker).tint, view->availability_dot().background);
  EXPECT_EQ(view->button(kNotetaker).tint.g, 0.231) << "phase 1 is not red";
  EXPECT_FALSE(view->availability_dot().hidden);
  // Grows from 40 to 67 so that the status pill above the row counts as part of the bar.
  EXPECT_EQ(view->tracking_area().height, 67);
  point_away();
  EXPECT_TRUE(view->expanded()) << "the bar collapsed during a meeting";

  window.move_pointer_in_window(120, 18);
  EXPECT_EQ(view->tooltip().text, "Recording \u00b7 03:07");
  // Opening the menu sends no code by itself; only the chosen item does, as the list of codes
  // below shows.
  ASSERT_TRUE(window.click(120, 18, true));
  EXPECT_EQ(window.menu_title(), "Notetaker");
  ASSERT_EQ(window.menu_items().size(), 3u);
  EXPECT_EQ(window.menu_items()[1].title, "Pause");
  EXPECT_TRUE(window.choose_menu_item("Pause"));
  ASSERT_TRUE(window.click(100, 60));  // the status pill
  // Pause sends 10, and the status pill sends 9, the same code as the notetaker control.
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{10, 9}));

  // Minutes run on past 99 instead of turning into hours.
  view->set_notetaker_state(1, 100 * 60000);
  EXPECT_EQ(view->notetaker_status(), "Recording \u00b7 100:00");

  // The pill drops the time to stay short, while the tooltip keeps it. The pointer still rests on
  // the notetaker, so its tooltip changes in place.
  view->set_notetaker_state(4, 5000);
  EXPECT_EQ(view->status_pill().title, "Needs attention");
  EXPECT_EQ(view->tooltip().text, "Notetaker needs attention \u00b7 00:05");
  EXPECT_EQ(view->button(kNotetaker).tint.g, 0.584) << "phase 4 is not orange";
  std::vector<std::string> titles;
  for (const auto& item : view->button(kNotetaker).menu) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Open note", "Stop"}));

  // The pointer has to be away first, so that the end of the meeting is the last reason for the
  // bar to stay open.
  point_away();
  view->set_notetaker_state(0, 5000);
  EXPECT_FALSE(view->expanded()) << "the meeting's end did not collapse the bar";
  EXPECT_TRUE(view->status_pill().hidden);
  EXPECT_TRUE(view->availability_dot().hidden);
  EXPECT_EQ(view->button(kNotetaker).accessibility_label, "Notetaker");
  EXPECT_EQ(view->button(kNotetaker).help, "Record a meeting and keep notes on this computer");
}

// Opening the note (9) is offered in each phase. Pause (10) appears only in phase 1, its place
// taken by 12 in phase 2, and Stop (11) in phases 1, 2 and 4.
TEST_F(BarViewTest, MeetingMenusByPhase) {
  struct Case {
    std::uint8_t phase;
    std::vector<std::uint8_t> codes;
  } cases[] = {{0, {9}}, {1, {9, 10, 11}}, {2, {9, 12, 11}}, {3, {9}}, {4, {9, 11}}, {5, {9}}};
  for (const Case& c : cases) {
    make_view();
    view->set_notetaker_state(c.phase, 0);
    std::vector<std::uint8_t> got;
    for (const auto& item : view->button(kNotetaker).menu) got.push_back(item.code);
    EXPECT_EQ(got, c.codes) << "phase " << int(c.phase);
  }
}

TEST_F(BarViewTest, RecordingEndDuringAMeetingReturnsToTheRow) {
  view->set_notetaker_state(1, 0);
  view->set_state(1, 1, false);
  // A held recording alone lets clicks through; the meeting overrides that.
  EXPECT_FALSE(window.ignores_pointer()) << "a meeting must keep the bar clickable";
  view->set_state(0, 0, false);
  // The meeting outlasts the recording, so the bar returns to the row instead of collapsing, and
  // the dictation button goes from the waveform's 78 back to 48.
  EXPECT_TRUE(view->expanded());
  EXPECT_FALSE(view->button(kNotetaker).hidden);
  EXPECT_TRUE(view->button(kDictation).enabled);
  EXPECT_EQ(view->button(kDictation).frame.width, 48);
}

TEST_F(BarViewTest, ReduceMotionAddsNoAnimations) {
  window.set_reduce_motion(true);
  // Repeating the current state makes the view read the desktop's motion setting again.
  view->set_state(0, 0, false);
  EXPECT_TRUE(view->reduce_motion());
  expand_by_pointer();
  window.move_pointer_in_window(154, 18);
  window.move_pointer_in_window(120, 18);
  EXPECT_FALSE(any_bar_animation());
  // The anchor is set even when no scaling runs, so the button's geometry does not depend on the
  // setting.
  EXPECT_EQ(view->button(kScratchpad).anchor_y, 0) << "the scale anchor was not pinned";
  point_away();
  EXPECT_FALSE(any_bar_animation());
  EXPECT_TRUE(view->collapsing());
  // Advancing by zero runs work that is already due: without motion the completion waits for the
  // next turn, not for 40 ms.
  clock.advance_by(0ms);
  EXPECT_FALSE(view->collapsing()) << "the collapse did not complete on the next turn";
  EXPECT_EQ(frame().width, 40);
  view->set_state(1, 2, false);
  EXPECT_FALSE(any_bar_animation());
  // The argument asks for it too, whatever the desktop says.
  window.set_reduce_motion(false);
  // The state and mode are unchanged here, yet the new argument must still take effect.
  view->set_state(1, 2, true);
  EXPECT_TRUE(view->reduce_motion());
}

TEST_F(BarViewTest, EveryTransitionBumpsTheRevision) {
  std::uint64_t last = view->transition_revision();
  // Compares with the revision at the previous call and then stores the current one, so each check
  // covers only the steps since the last.
  const auto bumped = [&] {
    const std::uint64_t now = view->transition_revision();
    const bool moved = now > last;
    last = now;
    return moved;
  };
  expand_by_pointer();
  EXPECT_TRUE(bumped());
  view->set_state(1, 2, false);
  EXPECT_TRUE(bumped());
  // Takes the pointer off the bar before the recording ends.
  point_away();
  view->set_state(0, 0, false);
  EXPECT_TRUE(bumped());
  // Repeating the same state is no transition.
  view->set_state(0, 0, false);
  EXPECT_FALSE(bumped());
}

TEST_F(BarViewTest, DetachedViewDrawsAndSendsNothing) {
  expand_by_pointer();
  view->detach();
  EXPECT_EQ(window.observer(), nullptr);
  EXPECT_TRUE(window.ignores_pointer());
  // After detach these calls must not reach the window: it stays hidden and click-through, even
  // though a free recording would normally catch clicks.
  view->set_state(1, 2, false);
  view->set_visible(true);
  EXPECT_FALSE(window.visible());
  EXPECT_FALSE(window.click(120, 18));
}

TEST_F(BarViewTest, PointerReportsFromAnotherThreadArePostedToTheMainThread) {
  const platform::BarRect f = frame();
  // The false argument moves the pointer without reporting it, so the view learns of it only
  // through the observation made on the other thread.
  window.move_pointer(platform::BarPoint{f.x + 20, f.y + 6}, false);
  std::thread other([&] { view->observe_current_pointer(); });
  // Joining first makes the next check free of races: the call has returned, and its posted work
  // still waits for the clock.
  other.join();
  EXPECT_FALSE(view->expanded()) << "the bar changed off the main thread";
  clock.advance_by(0ms);
  EXPECT_TRUE(view->expanded()) << "the posted observation did not run on the main thread";
}

TEST_F(BarViewTest, WindowThatIsGoneMakesPlacementANoOp) {
  // Counted before the window goes, so that any later attempt to place it would show up as an
  // extra entry.
  const std::size_t moves = window.frames_set().size();
  window.destroy();
  view->set_notetaker_state(1, 0);
  view->handle_workspace_change();
  view->set_visible(true);
  EXPECT_FALSE(window.visible());
  EXPECT_EQ(window.frames_set().size(), moves);
}

}  // namespace
}  // namespace corvane::bar
