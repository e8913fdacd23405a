/*
 * Works out what a layer shows at a given moment by laying its animations over its stored values.
 * The shown_* readers ask for an animated value on their key path and fall back to the layer's own
 * field, or a default scale, when there is none. Time is passed in by the caller, so reading
 * changes nothing; finished animations stay stored until they are pruned.
 */
#include "bar/bar_layer.hpp"

#include <algorithm>

namespace corvane::bar {
namespace {

double mix(double from, double to, double t) { return from + (to - from) * t; }

bool finished(const Animation& a, Clock::Duration now) { return now >= a.start + a.duration; }

}  // namespace

double animation_progress(Clock::Duration start, Clock::Duration duration, Clock::Duration now) {
  // A zero duration counts as complete at once, which also keeps the division below from dividing
  // by zero.
  if (duration.count() <= 0 || now >= start + duration) return 1;
  if (now <= start) return 0;
  // Halfway through, t = 0.5 gives 1 - 0.25 = 0.75.
  const double t = static_cast<double>((now - start).count()) / duration.count();
  // A quadratic ease-out: fast at first, settling at the end.
  return 1 - (1 - t) * (1 - t);
}

std::vector<double> to_values(const Rgba& c) { return {c.r, c.g, c.b, c.a}; }

Rgba to_rgba(const std::vector<double>& v) {
  return v.size() == 4 ? Rgba{v[0], v[1], v[2], v[3]} : Rgba{};
}

// Adding under a key already in use replaces that animation; the key is separate from the key path
// it drives.
void Layer::add_animation(const std::string& key, Animation animation) {
  animations[key] = std::move(animation);
}

const Animation* Layer::animation(const std::string& key) const {
  auto it = animations.find(key);
  return it == animations.end() ? nullptr : &it->second;
}

std::optional<std::vector<double>> Layer::animated(const std::string& key_path,
                                                   Clock::Duration now) const {
  // The first match in the container's order wins; animations sharing a key path are not blended.
  for (const auto& [key, a] : animations) {
    if (a.key_path != key_path) continue;
    // A finished animation gives way to the layer's own value unless it keeps its end state; then
    // progress stays at 1 and `to` is shown.
    if (finished(a, now) && !a.keeps_end_state) continue;
    const double t = animation_progress(a.start, a.duration, now);
    std::vector<double> out(a.to.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      // A component missing from `from` starts at its target, so it does not move.
      out[i] = mix(i < a.from.size() ? a.from[i] : a.to[i], a.to[i], t);
    }
    return out;
  }
  return std::nullopt;
}

double Layer::shown_width(Clock::Duration now) const {
  auto v = animated(kWidthPath, now);
  // Reads the first component unchecked, so a width animation needs at least one value in `to`.
  return v ? (*v)[0] : frame.width;
}

Scale Layer::shown_scale(Clock::Duration now) const {
  auto v = animated(kTransformPath, now);
  // A transform animation needs two values in `to`, one for each axis.
  return v ? Scale{(*v)[0], (*v)[1]} : Scale{};
}

Rgba Layer::shown_background(Clock::Duration now) const {
  auto v = animated(kBackgroundPath, now);
  return v ? to_rgba(*v) : background;
}

Rgba Layer::shown_border(Clock::Duration now) const {
  auto v = animated(kBorderPath, now);
  return v ? to_rgba(*v) : border;
}

double Layer::shown_corner_radius(Clock::Duration now) const {
  auto v = animated(kCornerRadiusPath, now);
  return v ? (*v)[0] : corner_radius;
}

double Layer::shown_opacity(Clock::Duration now) const {
  auto v = animated(kOpacityPath, now);
  return v ? (*v)[0] : alpha;
}

ZQBarRect Layer::shown_frame(Clock::Duration now) const {
  ZQBarRect r = frame;
  if (auto pos = animated(kPositionPath, now)) {
    // The position path animates the centre: a centre of 50 with a width of 40 puts x at 30.
    r.x = (*pos)[0] - r.width * 0.5;
    r.y = (*pos)[1] - r.height * 0.5;
  }
  if (auto size = animated(kBoundsPath, now)) {
    // The centre is taken after the position step, so resizing happens around the animated
    // position.
    const double cx = r.x + r.width * 0.5, cy = r.y + r.height * 0.5;
    r.width = (*size)[0];
    r.height = (*size)[1];
    r.x = cx - r.width * 0.5;
    r.y = cy - r.height * 0.5;
  }
  const double width = shown_width(now);
  r.x += (r.width - width) * 0.5;
  r.width = width;
  return r;
}

// An animation that has not started yet counts as moving; a finished one that keeps its end state
// does not.
bool Layer::moving(Clock::Duration now) const {
  return std::any_of(animations.begin(), animations.end(),
                     [&](const auto& entry) { return !finished(entry.second, now); });
}

// Removes just the animations that `animated` already skips, so pruning does not change what is
// shown. Dropping one that keeps its end state would make the layer jump back to its stored value.
void Layer::prune(Clock::Duration now) {
  std::erase_if(animations, [&](const auto& entry) {
    return finished(entry.second, now) && !entry.second.keeps_end_state;
  });
}

}  // namespace corvane::bar
