/*
 * Turns level readings into bar frames: a reading moves one smoothed value, and the drawn level
 * glides to it from whatever is on screen.
 */
#include "bar/waveform.hpp"

#include <cmath>

#include "bar/bar_layer.hpp"

namespace corvane::bar {
namespace {

constexpr std::array<double, Waveform::kBars> kWeights{0.36, 0.55, 0.74, 0.92, 0.78, 1.0,
                                                       0.78, 0.92, 0.74, 0.55, 0.36};
constexpr double kRise = 0.72;
constexpr double kFall = 0.38;

}  // namespace

void Waveform::set_level(double rms, double peak, Clock::Duration now) {
  const double v =
      zarqo_velloth_bar_visual_level(static_cast<float>(rms), static_cast<float>(peak));
  // Taken before smoothed_ changes, because shown_level reads it; in the other order a reading
  // would make the bars jump.
  glide_from_ = shown_level(now);
  // From 0, a visual level of 1 gives 0.72; a following 0 leaves 0.72 - 0.72 * 0.38 = 0.4464.
  smoothed_ += (v - smoothed_) * (v > smoothed_ ? kRise : kFall);
  glide_start_ = now;
  gliding_ = true;
}

void Waveform::reset() {
  smoothed_ = 0;
  gliding_ = false;
}

double Waveform::shown_level(Clock::Duration now) const {
  if (!gliding_) return smoothed_;
  const double t = animation_progress(glide_start_, kGlide, now);
  return glide_from_ + (smoothed_ - glide_from_) * t;
}

std::array<ZQBarRect, Waveform::kBars> Waveform::bars(double level, double width, double height) {
  std::array<ZQBarRect, kBars> out{};
  // 42 is the span of eleven bars 2 wide at a pitch of 4: 10 * 4 + 2.
  const double left = std::floor((width - 42) * 0.5);
  for (int i = 0; i < kBars; ++i) {
    const double h = level * kWeights[i] * 16 + 3;
    out[i] = {left + 4 * i, std::floor((height - h) * 0.5), 2, h};
  }
  return out;
}

}  // namespace corvane::bar
