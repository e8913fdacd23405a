/*
 * Computes the bar's rectangles and turns audio levels into a 0 to 1 display value. Everything is
 * a pure function of its arguments and the constants here. The recording layout is derived from
 * the built-in expanded layout, so changing the built-in widths moves the waveform and its buttons
 * as well.
 */
#include <algorithm>
#include <cmath>

#include "zarqo/bar.h"

namespace {

constexpr double kExpandedWidth = 224;
constexpr double kExpandedHeight = 76;
constexpr double kCollapsedWidth = 40;
constexpr double kCollapsedHeight = 10;
constexpr double kGap = 2;
constexpr double kControlHeight = 32;
constexpr double kWaveformWidth = 78;
constexpr ZQBarRect kCollapsedPill{0, 2, 40, 8};
constexpr ZQBarControlWidths kBuiltInWidths{{32, 48, 32, 32}};

// A floor on both terms keeps log10 finite; below it the reading is silence.
constexpr double kSilence = 0.0001;

double decibels(double amplitude) { return 20 * std::log10(std::max(amplitude, kSilence)); }

double non_negative(float value) {
  // NaN needs its own test because std::max would return it unchanged.
  return std::isnan(value) ? 0.0 : std::max(static_cast<double>(value), 0.0);
}

}  // namespace

extern "C" ZQBarLayout zarqo_velloth_bar_layout_with_control_widths(
    bool expanded, const ZQBarControlWidths* widths) {
  ZQBarLayout layout{};
  layout.size = expanded ? ZQBarSize{kExpandedWidth, kExpandedHeight}
                         : ZQBarSize{kCollapsedWidth, kCollapsedHeight};
  const double* w = widths->widths;
  // Centres the row of three controls and two gaps. The built-in widths give (224 - 116) / 2 = 54,
  // so the controls start at 54, 104 and 138.
  double x = (kExpandedWidth - (2 * kGap + w[1] + w[2] + w[3])) * 0.5;
  for (int i = 0; i < 3; ++i) {
    layout.controls[i] = {x, 2, w[i + 1], kControlHeight};
    x += w[i + 1] + kGap;
  }
  if (expanded) {
    const ZQBarRect& first = layout.controls[0];
    // The pill is centred over the first control: 54 + (48 - 40) / 2 = 58.
    layout.pill = {first.x + (first.width - kCollapsedPill.width) * 0.5, 2, kCollapsedPill.width,
                   kCollapsedPill.height};
  } else {
    layout.pill = kCollapsedPill;
    // Collapsed, the first control shrinks to the pill; the other two keep their expanded
    // rectangles.
    layout.controls[0] = kCollapsedPill;
  }
  return layout;
}

extern "C" ZQBarLayout zarqo_velloth_bar_layout(bool expanded) {
  return zarqo_velloth_bar_layout_with_control_widths(expanded, &kBuiltInWidths);
}

extern "C" ZQBarRecordingLayout zarqo_velloth_bar_recording_layout(uint8_t mode) {
  ZQBarRecordingLayout layout{};
  layout.size = {kExpandedWidth, kExpandedHeight};
  const ZQBarRect first = zarqo_velloth_bar_layout(true).controls[0];
  // The waveform shares the first control's centre: 54 + 24 - 39 = 39. Cancel then starts at 5 and
  // accept at 119; in other modes both stay zero rectangles.
  const double x = first.x + first.width * 0.5 - kWaveformWidth * 0.5;
  layout.waveform = {x, 2, kWaveformWidth, kControlHeight};
  if (mode == ZARQO_BAR_RECORDING_FREE) {
    layout.cancel = {x - kGap - 32, 2, 32, kControlHeight};
    layout.accept = {x + kWaveformWidth + kGap, 2, 32, kControlHeight};
  }
  return layout;
}

extern "C" double zarqo_velloth_bar_visual_level(float rms, float peak) {
  const double r = non_negative(rms);
  const double p = non_negative(peak);
  if (r <= kSilence && p <= kSilence) return 0;
  // RMS spans -52 to -12 dB and peak -46 to -6 dB. With both at 0.1, or -20 dB, the terms are 0.8
  // and 0.65, giving 0.64 + 0.13 = 0.77.
  const double a = std::clamp((decibels(r) + 52) / 40, 0.0, 1.0);
  const double b = std::clamp((decibels(p) + 46) / 40, 0.0, 1.0);
  return std::min(0.8 * a + 0.2 * b, 1.0);
}
