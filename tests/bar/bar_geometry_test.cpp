/*
 * Pins the numbers behind the bar: control rectangles in each mode, the level computed from rms
 * and peak, and the waveform's smoothing and bar shapes. The layout and level functions take plain
 * values, while Waveform keeps a smoothed level between calls and is given the time explicitly, so
 * no clock is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bar/waveform.hpp"
#include "zarqo/bar.h"

namespace {

void expect_rect(const ZQBarRect& r, double x, double y, double w, double h) {
  EXPECT_DOUBLE_EQ(r.x, x);
  EXPECT_DOUBLE_EQ(r.y, y);
  EXPECT_DOUBLE_EQ(r.width, w);
  EXPECT_DOUBLE_EQ(r.height, h);
}

// The open row is 48 + 2 + 32 + 2 + 32 = 116 wide, so it starts at (224 - 116) / 2 = 54. The
// 40-wide pill is centred on the first control: 54 + 4 = 58. Collapsing moves only the first
// control; the other two keep their open places.
TEST(BarLayout, BuiltInWidthsExpandedAndCollapsed) {
  const ZQBarLayout open = zarqo_velloth_bar_layout(true);
  EXPECT_DOUBLE_EQ(open.size.width, 224);
  EXPECT_DOUBLE_EQ(open.size.height, 76);
  expect_rect(open.pill, 58, 2, 40, 8);
  expect_rect(open.waveform, 0, 0, 0, 0);
  expect_rect(open.controls[0], 54, 2, 48, 32);
  expect_rect(open.controls[1], 104, 2, 32, 32);
  expect_rect(open.controls[2], 138, 2, 32, 32);

  const ZQBarLayout closed = zarqo_velloth_bar_layout(false);
  EXPECT_DOUBLE_EQ(closed.size.width, 40);
  EXPECT_DOUBLE_EQ(closed.size.height, 10);
  expect_rect(closed.pill, 0, 2, 40, 8);
  expect_rect(closed.controls[0], 0, 2, 40, 8);
  expect_rect(closed.controls[1], 104, 2, 32, 32);
  expect_rect(closed.controls[2], 138, 2, 32, 32);
}

// Three controls of 40 and two gaps make 124, so the row starts at (224 - 124) / 2 = 50.
TEST(BarLayout, OtherWidthsStayCentredWithTwoPointGaps) {
  const ZQBarControlWidths widths{{32, 40, 40, 40}};
  const ZQBarLayout open = zarqo_velloth_bar_layout_with_control_widths(true, &widths);
  expect_rect(open.controls[0], 50, 2, 40, 32);
  expect_rect(open.controls[1], 92, 2, 40, 32);
  expect_rect(open.controls[2], 134, 2, 40, 32);
  expect_rect(open.pill, 50, 2, 40, 8);
}

// The waveform is centred on x 78, as the dictation control is in the open row (54 + 24). In mode
// 2 the side controls sit 2 points away from it: 5 + 32 + 2 = 39 and 39 + 78 + 2 = 119.
TEST(BarLayout, RecordingFlanksTheWaveformOnlyInFreeMode) {
  const ZQBarRecordingLayout held = zarqo_velloth_bar_recording_layout(1);
  EXPECT_DOUBLE_EQ(held.size.width, 224);
  EXPECT_DOUBLE_EQ(held.size.height, 76);
  expect_rect(held.pill, 0, 0, 0, 0);
  expect_rect(held.waveform, 39, 2, 78, 32);
  expect_rect(held.cancel, 0, 0, 0, 0);
  expect_rect(held.accept, 0, 0, 0, 0);

  const ZQBarRecordingLayout free = zarqo_velloth_bar_recording_layout(2);
  expect_rect(free.waveform, 39, 2, 78, 32);
  expect_rect(free.cancel, 5, 2, 32, 32);
  expect_rect(free.accept, 119, 2, 32, 32);
}

// The level is 0.8 * a + 0.2 * b, with a from rms and b from peak: 0.24 + 0.13 = 0.37 in the fifth
// row.
TEST(BarVisualLevel, Examples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float rms, peak;
    double level;
  } cases[] = {
      {0, 0, 0},                // silence
      {0.00005f, 0.00005f, 0},  // below the floor
      {0.0001f, 0.001f, 0},     // -80 and -60 dB: both terms clamp to 0
      {1, 1, 1},                // 0.8 + 0.2
      {0.01f, 0.1f, 0.37},      // a 0.3, b 0.65
      {-1, -1, 0},              // negative counts as 0
      {nan, nan, 0},            // NaN counts as 0
      {nan, 0.1f, 0.2 * 0.65},  // NaN rms, the peak still counts
      {4, 4, 1},                // beyond full scale stays at 1
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(zarqo_velloth_bar_visual_level(c.rms, c.peak), c.level, 1e-6)
        << "rms " << c.rms << " peak " << c.peak;
  }
}

// Each reading covers 0.72 of the distance upwards but 0.38 downwards: 0.72 + 0.72 * 0.28 =
// 0.9216, then 0.9216 * 0.62 = 0.571392.
TEST(Waveform, SmoothingRisesFastAndFallsSlowly) {
  corvane::bar::Waveform w;
  w.set_level(1, 1, {});
  EXPECT_NEAR(w.smoothed_level(), 0.72, 1e-12);
  w.set_level(1, 1, {});
  EXPECT_NEAR(w.smoothed_level(), 0.9216, 1e-12);
  w.set_level(0, 0, {});
  EXPECT_NEAR(w.smoothed_level(), 0.571392, 1e-12);
  w.reset();
  EXPECT_EQ(w.smoothed_level(), 0);
}

TEST(Waveform, ShownLevelGlidesToTheNewLevel) {
  using namespace std::chrono_literals;
  corvane::bar::Waveform w;
  w.set_level(1, 1, 1s);
  EXPECT_EQ(w.shown_level(1s), 0);
  const double mid = w.shown_level(1s + 25ms);
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 0.72);
  // The glide takes 50 ms and ends exactly on the smoothed level.
  EXPECT_NEAR(w.shown_level(1s + 50ms), 0.72, 1e-12);
  // A reading during a glide starts from what is on screen, not from the old target.
  w.set_level(0, 0, 1s + 25ms);
  EXPECT_NEAR(w.shown_level(1s + 25ms), mid, 1e-12);
}

// Eleven bars at a pitch of 4 span 42 points. A bar's height is 3 plus 16 times level and weight,
// with weight 1 in the middle and 0.36 at the ends.
TEST(Waveform, BarsAreCentredAndWeighted) {
  const auto silent = corvane::bar::Waveform::bars(0, 78, 32);
  for (const ZQBarRect& bar : silent) EXPECT_DOUBLE_EQ(bar.height, 3);
  EXPECT_DOUBLE_EQ(silent[0].x, 18);  // floor((78 - 42) / 2)
  EXPECT_DOUBLE_EQ(silent[10].x, 58);
  EXPECT_DOUBLE_EQ(silent[0].y, 14);  // floor((32 - 3) / 2)

  const auto full = corvane::bar::Waveform::bars(1, 78, 32);
  EXPECT_DOUBLE_EQ(full[5].height, 19);
  EXPECT_DOUBLE_EQ(full[5].y, 6);
  EXPECT_DOUBLE_EQ(full[0].height, 0.36 * 16 + 3);
  EXPECT_DOUBLE_EQ(full[0].height, full[10].height);
  EXPECT_DOUBLE_EQ(full[4].height, full[6].height);
}

}  // namespace
