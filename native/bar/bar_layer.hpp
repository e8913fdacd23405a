// What the bar draws for one of its parts (a control, the waveform, the tooltip), and the
// animations running on it.
//
// A layer holds model values (where the part ends up) and keyed animation records; what is on
// screen at an instant is the model value unless an animation under that property is running.
// A new animation under a key replaces the running one. A finished animation no longer counts,
// except one that keeps its end state (a shrink), which stays until it is removed or replaced.
// Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "zarqo/bar.h"

namespace corvane::bar {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
  static constexpr Rgba grey(double white, double alpha) { return {white, white, white, alpha}; }
  bool operator==(const Rgba&) const = default;
};

// The key paths that the bar animates.
inline constexpr const char* kWidthPath = "bounds.size.width";
inline constexpr const char* kBackgroundPath = "backgroundColor";
inline constexpr const char* kBorderPath = "borderColor";
inline constexpr const char* kCornerRadiusPath = "cornerRadius";
inline constexpr const char* kTransformPath = "transform";
inline constexpr const char* kOpacityPath = "opacity";
inline constexpr const char* kPositionPath = "position";
inline constexpr const char* kBoundsPath = "bounds";

struct Animation {
  std::string key_path;
  std::vector<double> from;
  std::vector<double> to;
  Clock::Duration start{};
  Clock::Duration duration{};
  bool keeps_end_state = false;
};

// Ease-out progress 0..1 of an animation that started at `start` and lasts `duration`.
double animation_progress(Clock::Duration start, Clock::Duration duration, Clock::Duration now);

struct Scale {
  double x = 1, y = 1;
  bool operator==(const Scale&) const = default;
};

struct Layer {
  ZQBarRect frame{};
  bool hidden = false;
  double alpha = 1;
  Rgba background{};
  Rgba border{};
  double border_width = 0;
  double corner_radius = 0;
  // The point (in units of the bounds) that a scale keeps in place; (0.5, 0) is the bottom centre.
  double anchor_x = 0.5;
  double anchor_y = 0.5;
  std::map<std::string, Animation> animations;

  void add_animation(const std::string& key, Animation animation);
  void remove_animation(const std::string& key) { animations.erase(key); }
  const Animation* animation(const std::string& key) const;

  // The value under `key_path` on screen at `now` when an animation drives it.
  std::optional<std::vector<double>> animated(const std::string& key_path,
                                              Clock::Duration now) const;
  double shown_width(Clock::Duration now) const;
  Scale shown_scale(Clock::Duration now) const;
  Rgba shown_background(Clock::Duration now) const;
  Rgba shown_border(Clock::Duration now) const;
  double shown_corner_radius(Clock::Duration now) const;
  double shown_opacity(Clock::Duration now) const;
  // The frame on screen: the model frame with the animated width (kept centred).
  ZQBarRect shown_frame(Clock::Duration now) const;
  // Whether an animation still moves something after `now`.
  bool moving(Clock::Duration now) const;
  // Drops the finished animations that do not keep their end state.
  void prune(Clock::Duration now);
};

std::vector<double> to_values(const Rgba& colour);
Rgba to_rgba(const std::vector<double>& values);

}  // namespace corvane::bar
