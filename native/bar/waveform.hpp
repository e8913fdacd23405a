// The recording level display: eleven bars whose heights follow a smoothed visual level.
//
// Readings rise quickly and fall slowly (the smoothing keeps one value, no history). Each reading
// starts a short ease-out glide of the bars from what is on screen to the new heights; `reset`
// jumps back to silence. Main thread only, like the bar that owns it.
#pragma once

#include <array>

#include "base/clock.hpp"
#include "zarqo/bar.h"

namespace corvane::bar {

class Waveform {
 public:
  static constexpr int kBars = 11;
  static constexpr Clock::Duration kGlide = std::chrono::milliseconds(50);

  // One reading at `now`: smooths its visual level into the display.
  void set_level(double rms, double peak, Clock::Duration now);
  // Back to silence, without a glide.
  void reset();

  double smoothed_level() const { return smoothed_; }
  // The level on screen at `now` (the glide's position between the last two levels).
  double shown_level(Clock::Duration now) const;
  // The bars' frames inside a view of `width` x `height` for a level.
  static std::array<ZQBarRect, kBars> bars(double level, double width, double height);

 private:
  double smoothed_ = 0;
  double glide_from_ = 0;
  Clock::Duration glide_start_{};
  bool gliding_ = false;
};

}  // namespace corvane::bar
