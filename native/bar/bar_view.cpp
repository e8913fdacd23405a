/*
 * Holds the bar's state and turns updates, pointer positions and clicks into frames, colours and
 * animations that the painter reads. State setters and `observe_current_pointer` meet in
 * `set_expanded`: opening resizes the window first and then animates the controls, while closing
 * animates first and resizes later in `complete_collapse`. `revision_` ties that delayed step to
 * the collapse that started it, so a newer change makes it a no-op. Layers receive their final
 * values at once, and animations run from what is on screen to those values. `changed` asks for a
 * redraw and for frame ticks while something moves; after `detach` the window is left alone.
 */
#include "bar/bar_view.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "bar/bar_painter.hpp"

namespace corvane::bar {
namespace {

constexpr Rgba kNearBlack = Rgba::grey(0.025, 1);
constexpr Rgba kHoverGrey = Rgba::grey(0.23, 1);
constexpr Rgba kWhite = Rgba::grey(1, 1);
constexpr Rgba kBlack = Rgba::grey(0, 1);
constexpr Rgba kClear{};
constexpr Rgba kSystemRed{1.0, 0.231, 0.188, 1};
constexpr Rgba kSystemOrange{1.0, 0.584, 0.0, 1};
constexpr Rgba kBubble = Rgba::grey(0.025, 0.98);
// Gap in points between the window's lower edge and the bottom of the screen area chosen in
// `place_at_bottom`.
constexpr double kBottomMargin = 14;
constexpr ZQBarRect kStatusPillFrame{28, 51, 168, 18};
constexpr ZQBarRect kDotFrame{23, -2, 8, 8};  // in the notetaker button's coordinates

ZQBarRect from_window(const platform::BarRect& r) { return {r.x, r.y, r.width, r.height}; }
ZQBarPoint from_window(const platform::BarPoint& p) { return {p.x, p.y}; }

// The right and top edges are excluded, so two rectangles that touch, such as neighbouring
// screens, cannot both claim a point.
bool contains(const ZQBarRect& r, ZQBarPoint p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// Includes all four edges; where two controls touch, the caller's order decides.
bool contains_with_edges(const ZQBarRect& r, ZQBarPoint p) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

bool is_zero(const ZQBarRect& r) { return r.width <= 0 || r.height <= 0; }

// An empty rectangle is ignored rather than merged, because one at (0, 0) would stretch the union
// to the origin.
ZQBarRect unite(const ZQBarRect& a, const ZQBarRect& b) {
  if (is_zero(a)) return b;
  if (is_zero(b)) return a;
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width);
  const double y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

void show(Layer& layer) {
  layer.hidden = false;
  layer.alpha = 1;
}

void conceal(Layer& layer) {
  layer.hidden = true;
  layer.alpha = 0;
}

// Minutes run on past 59 instead of turning into hours: 3,725,000 ms gives "62:05".
std::string elapsed_text(std::uint64_t ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64, ms / 60000, (ms / 1000) % 60);
  return text;
}

// The default also covers the phase without a meeting; `set_notetaker_state` still builds a text
// then, but the pill is hidden and the tooltip does not use it.
const char* notetaker_label(std::uint8_t phase) {
  switch (phase) {
    case ZARQO_BAR_MEETING_RECORDING:
      return "Recording";
    case ZARQO_BAR_MEETING_PAUSED:
      return "Paused";
    case ZARQO_BAR_MEETING_SAVING:
      return "Saving";
    case ZARQO_BAR_MEETING_NEEDS_ATTENTION:
      return "Notetaker needs attention";
    default:
      return "Starting";
  }
}

}  // namespace

// The view must be owned by a shared_ptr, because its delayed work takes `weak_from_this`. The
// window gets a plain pointer, which `detach` or the destructor clears, so the window has to
// outlive the view.
std::shared_ptr<BarView> BarView::create(platform::BarWindow& window,
                                         platform::MainThread& main_thread, Clock& clock,
                                         ZQVellothBarCallback callback, void* context,
                                         TextWidth text_width) {
  // Tests can pass their own text measure; an empty one falls back to Pango.
  if (!text_width) text_width = measure_tooltip_text;
  std::shared_ptr<BarView> view(
      new BarView(window, main_thread, clock, callback, context, std::move(text_width)));
  window.set_observer(view.get());
  return view;
}

BarView::BarView(platform::BarWindow& window, platform::MainThread& main_thread, Clock& clock,
                 ZQVellothBarCallback callback, void* context, TextWidth text_width)
    : window_(window),
      main_thread_(main_thread),
      clock_(clock),
      callback_(callback),
      context_(context),
      text_width_(std::move(text_width)) {
  for (ZQBarControl tag = kDictation; tag <= kAccept; ++tag) buttons_[tag].tag = tag;
  Button& dictation = buttons_[kDictation];
  dictation.accessibility_label = "Start dictation";
  Button& notetaker = buttons_[kNotetaker];
  notetaker.symbol = "record.circle";
  notetaker.accessibility_label = "Notetaker";
  notetaker.help = "Record a meeting and keep notes on this computer";
  buttons_[kScratchpad].symbol = "note.text";
  buttons_[kScratchpad].accessibility_label = "Scratchpad";
  Button& cancel = buttons_[kCancel];
  cancel.symbol = "xmark";
  cancel.accessibility_label = "Cancel recording";
  conceal(cancel);
  Button& accept = buttons_[kAccept];
  accept.symbol = "checkmark";
  accept.accessibility_label = "Accept recording";
  conceal(accept);
  conceal(waveform_layer_);
  dot_.frame = kDotFrame;
  dot_.hidden = true;
  dot_.corner_radius = 4;
  dot_.border = kWhite;
  dot_.border_width = 1;
  dot_.background = {0.4, 0.82, 0.64, 1};
  // The pill carries the notetaker's tag, so `control_pressed` treats a click on it as one on the
  // button.
  status_pill_.tag = kNotetaker;
  status_pill_.frame = kStatusPillFrame;
  status_pill_.hidden = true;
  status_pill_.corner_radius = 9;
  status_pill_.background = kBubble;
  tooltip_.hidden = true;
  tooltip_.background = kBubble;
  tooltip_.border = Rgba::grey(1, 0.18);
  tooltip_.border_width = 1;
  tooltip_.corner_radius = 17;
  view_frame_ = {0, 0, 40, 10};
  apply_initial_collapsed_appearance();
}

BarView::~BarView() {
  // After `detach` the observer is already cleared, and the window is not touched again.
  if (!detached_) window_.set_observer(nullptr);
}

const Button& BarView::button(ZQBarControl control) const {
  // A tag above 5 is clamped, so 9 answers slot 5 rather than failing the bounds check.
  return buttons_.at(static_cast<std::size_t>(std::clamp<ZQBarControl>(control, 0, 5)));
}

Button& BarView::button_for_control(ZQBarControl control) {
  return buttons_.at(static_cast<std::size_t>(std::clamp<ZQBarControl>(control, 0, 5)));
}

// Plain pointers into the view's own members, for use while the view is alive.
std::vector<Layer*> BarView::layers() {
  std::vector<Layer*> out;
  for (ZQBarControl tag = kDictation; tag <= kAccept; ++tag) out.push_back(&buttons_[tag]);
  for (Layer* layer :
       std::initializer_list<Layer*>{&waveform_layer_, &dot_, &status_pill_, &tooltip_}) {
    out.push_back(layer);
  }
  return out;
}

// The dot is not asked because nothing here animates it. The waveform also counts as moving until
// its shown level has reached the smoothed one.
bool BarView::animating() const {
  const Clock::Duration t = clock_.now();
  for (ZQBarControl tag = kDictation; tag <= kAccept; ++tag) {
    if (buttons_[tag].moving(t)) return true;
  }
  return waveform_layer_.moving(t) || tooltip_.moving(t) || status_pill_.moving(t) ||
         waveform_.shown_level(t) != waveform_.smoothed_level();
}

// To be called after a change that shows. The redraw is requested each time, but the window hears
// about frame ticks only when the need for them flips.
void BarView::changed() {
  if (detached_) return;
  window_.redraw();
  const bool want = animating();
  if (want != wants_frames_) {
    wants_frames_ = want;
    window_.want_frames(want);
  }
}

void BarView::frame_tick() {
  const Clock::Duration t = clock_.now();
  // Finished animations go first; `changed` then finds whether anything still moves and switches
  // the ticks off after the last one.
  for (Layer* layer : layers()) layer->prune(t);
  changed();
}

void BarView::set_ignores_pointer(bool ignores) {
  if (!detached_) window_.set_ignores_pointer(ignores);
}

// ---- life

void BarView::prepare_persistent_panel() {
  if (detached_ || !window_.exists()) return;
  if (auto frame = window_.frame()) {
    // Differences under half a point are left alone, so a width of 40.3 does not cause another
    // resize.
    if (std::abs(frame->width - 40) >= 0.5 || std::abs(frame->height - 10) >= 0.5) {
      window_.set_frame({frame->x, frame->y, 40, 10});
    }
  }
  size_ = {40, 10};
  view_frame_ = {0, 0, 40, 10};
  buttons_[kDictation].frame = zarqo_velloth_bar_layout(false).controls[0];
  // The collapsed bar lets clicks through; hovering is noticed from the window's pointer position
  // in `observe_current_pointer`.
  set_ignores_pointer(true);
  refresh_bottom_position();
  changed();
}

void BarView::detach() {
  if (detached_) return;
  set_ignores_pointer(true);
  window_.want_frames(false);
  window_.set_observer(nullptr);
  window_.redraw();
  // Set last, because `set_ignores_pointer` above does nothing once the view is detached.
  detached_ = true;
}

// ---- placement

void BarView::refresh_bottom_position() {
  // An open bar stays where it is; `handle_workspace_change` goes to `place_at_bottom` directly
  // and so moves an open one too.
  if (expanded_) return;
  place_at_bottom();
}

void BarView::handle_workspace_change() {
  // Called off the main thread, it posts itself there and returns, so the window and the fields
  // are touched on the main thread.
  if (!main_thread_.is_current()) {
    post_to_main(&BarView::handle_workspace_change);
    return;
  }
  place_at_bottom();
}

void BarView::active_window_changed() {
  refresh_bottom_position();
  // The window manager may report the new window's state a moment after the switch.
  post_to_main(&BarView::refresh_bottom_position);
}

void BarView::post_to_main(void (BarView::*method)()) {
  // The weak pointer neither keeps the view alive nor lets the task reach a dead one; if the view
  // is gone, the task does nothing.
  std::weak_ptr<BarView> weak = weak_from_this();
  main_thread_.post([weak, method] {
    if (auto view = weak.lock()) (view.get()->*method)();
  });
}

void BarView::place_at_bottom() {
  if (detached_ || !window_.exists()) return;
  auto screen = window_.window_screen();
  auto frame = window_.frame();
  if (!screen || !frame) return;
  // A full-screen window lets the bar use the whole screen. With a screen bottom of 0 and a
  // visible area starting at 48, the bar sits at 14 over a full-screen window and at 62 otherwise.
  const double bottom =
      (window_.active_window_full_screen() ? screen->frame.y : screen->visible_frame.y) +
      kBottomMargin;
  if (std::abs(frame->y - bottom) >= 0.5) {
    window_.set_frame({frame->x, bottom, frame->width, frame->height});
  }
}

// Picks the horizontal centre for opening: the screen under the pointer, else the window's screen,
// else the first one, else the window's own centre, and 0 if none is known.
double BarView::owning_screen_anchor_x() {
  const auto centre = [](const ZQBarRect& r) { return r.x + r.width * 0.5; };
  const std::vector<platform::BarScreen> screens = window_.screens();
  if (auto pointer = window_.pointer()) {
    for (const auto& screen : screens) {
      if (contains(from_window(screen.frame), from_window(*pointer))) {
        return centre(from_window(screen.frame));
      }
    }
  }
  if (auto screen = window_.window_screen()) return centre(from_window(screen->frame));
  if (!screens.empty()) return centre(from_window(screens.front().frame));
  if (auto frame = window_.frame()) return centre(from_window(*frame));
  return 0;
}

void BarView::resize_panel_for_expanded(bool expanded) {
  if (detached_ || !window_.exists()) return;
  const ZQBarLayout layout = zarqo_velloth_bar_layout(expanded);
  const ZQBarRect& centred = expanded ? layout.controls[0] : layout.pill;
  auto frame = window_.frame();
  const double y = frame ? frame->y : 0;
  // Places the window so that the centre of the chosen control falls on the anchor. With an anchor
  // of 960 and a control at x 10, 100 wide, its centre is 60 and the window goes to x 900.
  window_.set_frame({screen_anchor_x_ - (centred.x + centred.width * 0.5), y, layout.size.width,
                     layout.size.height});
  size_ = layout.size;
  view_frame_ = {0, 0, layout.size.width, layout.size.height};
  // When opening, the dictation control first takes the pill's frame; `apply_expanded_appearance`
  // then animates its width from there to that of `controls[0]`, so this resize has to come first.
  buttons_[kDictation].frame = expanded ? layout.pill : layout.controls[0];
}

// ---- pointer

void BarView::observe_current_pointer() {
  if (!main_thread_.is_current()) {
    post_to_main(&BarView::observe_current_pointer);
    return;
  }
  if (detached_ || !window_.exists()) return;
  // A held recording without a meeting has nothing to click, so the pointer passes through.
  if (mode_ == ZARQO_BAR_RECORDING_HELD && notetaker_phase_ == ZARQO_BAR_MEETING_NONE) {
    set_ignores_pointer(true);
    return;
  }
  auto pointer = window_.pointer();
  if (!pointer) return;
  if (expanded_) {
    auto frame = window_.frame();
    if (!frame) return;
    // Hitboxes and control frames are relative to the window, while the pointer is in screen
    // coordinates.
    const ZQBarPoint local{pointer->x - frame->x, pointer->y - frame->y};
    if (contains(expanded_hitbox(), local)) {
      set_ignores_pointer(false);
      set_hovered_control(control_at_point(local));
    } else if (phase_ == ZARQO_BAR_PHASE_ERROR && mode_ == ZARQO_BAR_RECORDING_NONE) {
      // The error's tooltip stays up over the dictation control while the pointer is away.
      set_hovered_control(kDictation);
    } else {
      set_hovered_control(kNoControl);
      if (mode_ == ZARQO_BAR_RECORDING_NONE) {
        set_expanded(false);
        // `set_expanded` may have refused during a meeting; the bar then goes on taking the
        // pointer.
        set_ignores_pointer(notetaker_phase_ == ZARQO_BAR_MEETING_NONE);
      }
    }
  } else if (!collapsing_) {
    // Opening needs `armed_`, and a collapse clears it. A pointer still resting on the pill must
    // leave once before it can open the bar again, otherwise the bar would reopen straight after
    // closing. While a collapse runs, this branch is skipped.
    const bool inside = contains(idle_activation_rect_on_screen(), from_window(*pointer));
    if (armed_ && inside) {
      armed_ = false;
      set_ignores_pointer(false);
      set_expanded(true);
    } else if (!armed_ && !inside) {
      armed_ = true;
    }
  }
  changed();
}

void BarView::update_tracking_areas() {
  // The hitbox depends on mode, meeting and button frames, so this has to run again after they
  // change; a collapsed bar has an empty area.
  tracking_area_ = expanded_ ? expanded_hitbox() : ZQBarRect{};
}

ZQBarRect BarView::idle_activation_rect_on_screen() const {
  ZQBarRect r = buttons_[kDictation].frame;
  if (auto frame = window_.frame()) {
    r.x += frame->x;
    r.y += frame->y;
  }
  // Widens the target by 6 on both sides and 4 at the top, not below: a 40 x 10 control at (940,
  // 14) on screen reacts within 52 x 14 at (934, 14).
  return {r.x - 6, r.y, r.width + 12, r.height + 4};
}

ZQBarRect BarView::expanded_hitbox() const {
  // While recording, the box is built from the frames in use: the waveform's control, cancel and
  // accept in free mode, and the pill during a meeting.
  if (mode_ != ZARQO_BAR_RECORDING_NONE) {
    ZQBarRect r = buttons_[kDictation].frame;
    if (mode_ == ZARQO_BAR_RECORDING_FREE) {
      r = unite(unite(r, buttons_[kCancel].frame), buttons_[kAccept].frame);
    }
    if (notetaker_phase_ != ZARQO_BAR_MEETING_NONE) r = unite(r, status_pill_.frame);
    return {r.x - 6, r.y, r.width + 12, r.height + 8};
  }
  const ZQBarLayout layout = zarqo_velloth_bar_layout(true);
  const ZQBarRect& first = layout.controls[0];
  const ZQBarRect& last = layout.controls[2];
  const double left = first.x - 6;
  const double right = last.x + last.width + 6;
  double top = first.y + first.height + 8;
  if (notetaker_phase_ != ZARQO_BAR_MEETING_NONE) {
    // The pill's upper edge is at 51 + 18 = 69, so the box reaches at least that high while the
    // pill shows.
    top = std::max(top, status_pill_.frame.y + status_pill_.frame.height);
  }
  return {left, first.y, right - left, top - first.y};
}

ZQBarControl BarView::control_at_point(ZQBarPoint point) const {
  // The pill is tested first because it lies on top, and it answers during a recording as well.
  if (notetaker_phase_ != ZARQO_BAR_MEETING_NONE && contains(status_pill_.frame, point)) {
    return kNotetaker;
  }
  if (mode_ == ZARQO_BAR_RECORDING_HELD) return kNoControl;
  if (mode_ == ZARQO_BAR_RECORDING_FREE) {
    if (contains(buttons_[kCancel].frame, point)) return kCancel;
    if (contains(buttons_[kAccept].frame, point)) return kAccept;
    return kNoControl;
  }
  const ZQBarLayout layout = zarqo_velloth_bar_layout(true);
  for (int i = 0; i < 3; ++i) {
    // Layout slots 0 to 2 belong to tags 1 to 3. On a shared edge the lower slot wins, and a gap
    // between controls gives no control.
    if (contains_with_edges(layout.controls[i], point)) return i + 1;
  }
  return kNoControl;
}

void BarView::set_hovered_control(ZQBarControl control) {
  // Polling repeats the same control often; stopping here avoids restarting the tooltip's
  // animations.
  if (control == hovered_) return;
  const ZQBarControl old = hovered_;
  hovered_ = control;
  if (mode_ != ZARQO_BAR_RECORDING_NONE) {
    apply_recording_control_colors();
  } else {
    for (ZQBarControl c = kDictation; c <= kScratchpad; ++c) {
      // Only the control left and the one entered can look different.
      if (c == old || c == control) apply_color_for_control(c);
    }
  }
  update_tooltip();
}

// ---- expanding and collapsing

void BarView::set_expanded(bool expanded) {
  // Closing is refused while a recording, a meeting or an error needs the bar open, so callers may
  // ask for it without checking.
  if (!expanded &&
      (mode_ != ZARQO_BAR_RECORDING_NONE || notetaker_phase_ != ZARQO_BAR_MEETING_NONE ||
       phase_ == ZARQO_BAR_PHASE_ERROR)) {
    return;
  }
  if (expanded == expanded_) return;
  // Makes a `complete_collapse` still waiting from an earlier collapse do nothing.
  ++revision_;
  expanded_ = expanded;
  if (expanded) {
    // Read before it is cleared: a bar reopened halfway through closing grows from its present
    // size instead of starting again from the small one.
    const bool was_collapsing = collapsing_;
    collapsing_ = false;
    // Outside a recording the dictation control starts out hovered, which brings up its tooltip
    // along with the bar.
    hovered_ = mode_ != ZARQO_BAR_RECORDING_NONE ? kNoControl : kDictation;
    // Fixed here for both directions: the later collapse uses the same anchor and so returns the
    // pill to the same centre.
    screen_anchor_x_ = owning_screen_anchor_x();
    resize_panel_for_expanded(true);
    update_tracking_areas();
    if (mode_ != ZARQO_BAR_RECORDING_NONE) {
      apply_recording_appearance(true);
    } else {
      apply_expanded_appearance(!was_collapsing);
    }
  } else {
    // Stays set until `complete_collapse` has shrunk the window; until then pointer polling does
    // not reopen the bar.
    collapsing_ = true;
    armed_ = false;
    hovered_ = kNoControl;
    hide_tooltip();
    update_tracking_areas();
    apply_collapsed_appearance(revision_);
  }
  changed();
}

// ---- the core's updates

void BarView::set_state(std::uint8_t phase, std::uint8_t recording_mode, bool reduce_motion) {
  const std::uint8_t old_mode = mode_;
  const std::uint8_t old_phase = phase_;
  phase_ = phase;
  mode_ = recording_mode;
  // Either source is enough to turn motion off.
  reduce_motion_ = reduce_motion || window_.reduce_motion();
  buttons_[kDictation].accessibility_label = phase == ZARQO_BAR_PHASE_RECORDING ? "Stop dictation"
                                             : phase == ZARQO_BAR_PHASE_ERROR
                                                 ? "Review dictation error"
                                                 : "Start dictation";
  if (mode_ != ZARQO_BAR_RECORDING_NONE) {
    if (expanded_) {
      // The entry animation runs only when the mode differs; a repeated update with the same mode
      // just reapplies the appearance.
      apply_recording_appearance(mode_ != old_mode);
    } else {
      set_expanded(true);
    }
  } else if (old_mode != 0) {
    leave_recording_appearance();
    // A meeting or an error makes `set_expanded(false)` below return at once, so the normal
    // controls have to be put back here.
    if (notetaker_phase_ != ZARQO_BAR_MEETING_NONE || phase_ == ZARQO_BAR_PHASE_ERROR) {
      apply_expanded_appearance(false);
    }
    set_expanded(false);
    set_ignores_pointer(notetaker_phase_ == ZARQO_BAR_MEETING_NONE &&
                        phase_ != ZARQO_BAR_PHASE_ERROR);
    if (phase_ == ZARQO_BAR_PHASE_ERROR) show_error();
  } else if (phase_ == ZARQO_BAR_PHASE_ERROR) {
    show_error();
  } else if (old_phase == ZARQO_BAR_PHASE_ERROR) {
    // The error was what held the bar open; without a meeting it can now close.
    set_expanded(false);
    set_ignores_pointer(notetaker_phase_ == ZARQO_BAR_MEETING_NONE);
  } else if (hovered_ != kNoControl) {
    // The phase can change the wording of a tooltip that is already up.
    update_tooltip();
  }
  changed();
}

void BarView::set_shortcut_label(std::string label) {
  if (label == shortcut_label_) return;
  shortcut_label_ = std::move(label);
  // The shortcut appears only in the dictation tooltip, so another hovered control needs no
  // update.
  if (hovered_ == kDictation) {
    update_tooltip();
    changed();
  }
}

// All three paths end with the bar open, dictation hovered and its tooltip showing the error text.
void BarView::show_error() {
  set_ignores_pointer(false);
  if (!expanded_) {
    set_expanded(true);  // with the dictation control hovered, and so its tooltip
  } else if (hovered_ == kDictation) {
    update_tooltip();
  } else {
    set_hovered_control(kDictation);
  }
}

void BarView::set_level(float rms, float peak) {
  // A level arriving after the recording is dropped, so it cannot stir the waveform that
  // `leave_recording_appearance` has reset.
  if (mode_ == ZARQO_BAR_RECORDING_NONE) return;
  waveform_.set_level(rms, peak, clock_.now());
  changed();
}

void BarView::set_notetaker_state(std::uint8_t phase, std::uint64_t elapsed_ms) {
  const std::uint8_t old = notetaker_phase_;
  notetaker_phase_ = phase;
  // For example, 65,000 ms while recording reads "Recording · 01:05".
  notetaker_status_ = std::string(notetaker_label(phase)) + " \u00b7 " + elapsed_text(elapsed_ms);
  Button& notetaker = buttons_[kNotetaker];
  const std::string spoken =
      phase != ZARQO_BAR_MEETING_NONE ? notetaker_status_ + ". Notetaker" : "Notetaker";
  notetaker.accessibility_label = spoken;
  if (phase != ZARQO_BAR_MEETING_NONE) {
    const Rgba colour = phase == ZARQO_BAR_MEETING_RECORDING ? kSystemRed : kSystemOrange;
    notetaker.tint = colour;
    dot_.background = colour;
    dot_.hidden = false;
  } else {
    notetaker.tint = kWhite;
    dot_.hidden = true;
  }
  status_pill_.title =
      phase == ZARQO_BAR_MEETING_NEEDS_ATTENTION ? "Needs attention" : notetaker_status_;
  status_pill_.accessibility_label = spoken;
  status_pill_.hidden = phase == ZARQO_BAR_MEETING_NONE;
  // Elapsed-time updates in the same phase keep the menu. The empty title marks the first call,
  // when the menu has to be built even if the phase has not changed.
  if (phase != old || notetaker.menu_title.empty()) {
    std::vector<platform::BarMenuItem> menu;
    menu.reserve(3);
    menu.push_back({"Open note", ZARQO_BAR_ACTION_OPEN_NOTETAKER_NOTE});
    if (phase == ZARQO_BAR_MEETING_RECORDING) {
      menu.push_back({"Pause", ZARQO_BAR_ACTION_PAUSE_MEETING});
    }
    if (phase == ZARQO_BAR_MEETING_PAUSED) {
      menu.push_back({"Resume", ZARQO_BAR_ACTION_RESUME_MEETING});
    }
    if (phase == ZARQO_BAR_MEETING_RECORDING || phase == ZARQO_BAR_MEETING_PAUSED ||
        phase == ZARQO_BAR_MEETING_NEEDS_ATTENTION) {
      menu.push_back({"Stop", ZARQO_BAR_ACTION_STOP_MEETING});
    }
    notetaker.menu_title = status_pill_.menu_title = "Notetaker";
    // Button and pill offer the same menu, so a secondary click works on either.
    notetaker.menu = status_pill_.menu = menu;
  }
  if (phase != ZARQO_BAR_MEETING_NONE) {
    // Has no effect if the bar is already open; the phase stored above then keeps it from closing.
    set_expanded(true);
    set_ignores_pointer(false);
  }
  // After a meeting ends, `set_expanded` no longer refuses on its account, so this call can close
  // the bar if the pointer is away.
  observe_current_pointer();
  update_tracking_areas();
  update_tooltip();
  changed();
}

void BarView::set_visible(bool visible) {
  if (detached_ || !window_.exists()) return;
  window_.set_visible(visible);
}

// ---- actions

void BarView::clicked(double x, double y, bool secondary) {
  if (detached_) return;
  const ZQBarPoint point{x, y};
  // Front to back: the status pill lies above the row, accept and cancel above the dictation
  // control; the waveform and the tooltip never take clicks.
  std::vector<Button*> order{&status_pill_,          &buttons_[kAccept],    &buttons_[kCancel],
                             &buttons_[kScratchpad], &buttons_[kNotetaker], &buttons_[kDictation]};
  for (Button* b : order) {
    // Hidden parts are passed over, and the first visible one under the point takes the click,
    // even if it then does nothing with it.
    if (b->hidden || b->alpha <= 0 || !contains(b->frame, point)) continue;
    if (secondary) {
      if (b->menu_title.empty()) return;
      // The menu may be answered after the view is gone, so its callback holds only a weak
      // pointer.
      std::weak_ptr<BarView> weak = weak_from_this();
      window_.popup_menu(b->menu_title, b->menu, [weak](std::uint8_t code) {
        if (auto view = weak.lock()) view->notetaker_menu_pressed(code);
      });
      return;
    }
    // Dictation is disabled during a recording, so a click on the waveform ends here.
    if (b->enabled) control_pressed(b->tag);
    return;
  }
}

void BarView::control_pressed(ZQBarControl tag) {
  // Maps a tag to an action under the current state. A code left at 0 means that the control has
  // nothing to do now, and the callback is not called.
  if (!expanded_ || callback_ == nullptr) return;
  std::uint32_t code = 0;
  // Dictation and scratchpad wait until processing is over and no recording runs. The notetaker
  // answers during processing, and during a recording too if a meeting exists.
  if (tag == kDictation && phase_ != ZARQO_BAR_PHASE_PROCESSING &&
      mode_ == ZARQO_BAR_RECORDING_NONE) {
    code = ZARQO_BAR_ACTION_TOGGLE_DICTATION;
  } else if (tag == kScratchpad && phase_ != ZARQO_BAR_PHASE_PROCESSING &&
             mode_ == ZARQO_BAR_RECORDING_NONE) {
    code = ZARQO_BAR_ACTION_TOGGLE_SCRATCHPAD;
  } else if (tag == kNotetaker &&
             (notetaker_phase_ != ZARQO_BAR_MEETING_NONE || mode_ == ZARQO_BAR_RECORDING_NONE)) {
    code = ZARQO_BAR_ACTION_OPEN_NOTETAKER_NOTE;
  } else if (tag == kCancel && mode_ == ZARQO_BAR_RECORDING_FREE) {
    code = ZARQO_BAR_ACTION_CANCEL_RECORDING;
  } else if (tag == kAccept && mode_ == ZARQO_BAR_RECORDING_FREE) {
    code = ZARQO_BAR_ACTION_ACCEPT_RECORDING;
  }
  if (code != 0) callback_(code, nullptr, context_);
}

void BarView::notetaker_menu_pressed(std::uint8_t code) {
  if (callback_ != nullptr) callback_(code, nullptr, context_);
}

void BarView::paint(cairo_t* cr, double width, double height) {
  if (!detached_) paint_bar(*this, cr, width, height, clock_.now());
}

// ---- appearance

void BarView::apply_initial_collapsed_appearance() {
  // Writes the model values directly, so the bar first appears in its resting shape without an
  // animation.
  Button& primary = buttons_[kDictation];
  primary.frame = zarqo_velloth_bar_layout(false).controls[0];
  show(primary);
  primary.background = kNearBlack;
  primary.border = Rgba::grey(1, 0.55);
  primary.border_width = 1;
  primary.corner_radius = 4;
  conceal(buttons_[kNotetaker]);
  conceal(buttons_[kScratchpad]);
}

void BarView::apply_expanded_appearance(bool from_collapsed) {
  const ZQBarLayout layout = zarqo_velloth_bar_layout(true);
  Button& primary = buttons_[kDictation];
  show(primary);
  primary.symbol = "mic.fill";
  retarget_width(primary, layout.controls[0]);
  // From rest, the control grows from a quarter of its height; after an interrupted collapse or a
  // recording it goes on from the scale on screen.
  animate_baseline_scale(primary, {1, 0.25}, {1, 1}, !from_collapsed);
  for (ZQBarControl c : {kNotetaker, kScratchpad}) {
    Button& b = buttons_[c];
    // Read before `show` clears it: a button that was hidden grows from a quarter size, a visible
    // one from its present scale.
    const bool was_hidden = b.hidden;
    show(b);
    b.frame = layout.controls[c - 1];
    animate_baseline_scale(b, {0.25, 0.25}, {1, 1}, !was_hidden);
  }
  // Comes after `hovered_` is settled by the callers, since the colours and the tooltip both
  // follow it.
  update_control_colors();
  update_tooltip();
}

void BarView::apply_collapsed_chrome(Button& primary) {
  // The animations are added before the model values change. They start from the shown value,
  // which is the model value when nothing runs, so the reverse order would animate from the target
  // to itself.
  animate_color(primary, kBackgroundPath, kNearBlack);
  animate_color(primary, kBorderPath, Rgba::grey(1, 0.55));
  animate_corner_radius(primary, 4);
  primary.background = kNearBlack;
  primary.border = Rgba::grey(1, 0.55);
  primary.corner_radius = 4;
  primary.border_width = 1;
}

void BarView::apply_collapsed_appearance(std::uint64_t revision) {
  const ZQBarLayout layout = zarqo_velloth_bar_layout(true);
  Button& primary = buttons_[kDictation];
  apply_collapsed_chrome(primary);
  // The window still has its expanded size here, so the target is the pill's frame in the expanded
  // layout; `complete_collapse` then moves to the collapsed one.
  retarget_width(primary, layout.pill);
  animate_baseline_scale(primary, {1, 1}, {1, 0.25}, true);
  for (ZQBarControl c : {kNotetaker, kScratchpad}) {
    animate_baseline_scale(buttons_[c], {1, 1}, {0.25, 0.25}, true);
    buttons_[c].frame = layout.controls[c - 1];
  }
  // The delayed step carries the revision of this collapse and a weak pointer, so neither a
  // reopened bar nor a destroyed view is affected by it.
  std::weak_ptr<BarView> weak = weak_from_this();
  auto complete = [weak, revision] {
    if (auto view = weak.lock()) view->complete_collapse(revision);
  };
  if (reduce_motion_) {
    main_thread_.post(complete);
  } else {
    main_thread_.start_timer(kCollapseDelay, complete);
  }
}

void BarView::complete_collapse(std::uint64_t revision) {
  // A bar that has reopened, or a newer revision, means that this collapse was overtaken.
  if (expanded_ || revision_ != revision) return;
  Button& primary = buttons_[kDictation];
  primary.symbol.clear();
  for (ZQBarControl c : {kNotetaker, kScratchpad}) {
    conceal(buttons_[c]);
    // A shrink keeps its end state until removed; left in place, it would hold the button at a
    // quarter size.
    buttons_[c].remove_animation("zarqo-baseline-scale");
  }
  resize_panel_for_expanded(false);
  // Dropped once the frame itself is small. Without the shrink, the full-height frame would spring
  // back to its open size.
  primary.remove_animation("zarqo-baseline-scale");
  auto pointer = window_.pointer();
  // Needs the frame set by the resize above. The bar is armed at once only if the pointer is
  // already outside the pill or unknown.
  armed_ = !pointer || !contains(idle_activation_rect_on_screen(), from_window(*pointer));
  collapsing_ = false;
  changed();
}

void BarView::apply_recording_appearance(bool mode_changed) {
  // Also cancels a collapse that is still waiting, which would otherwise shrink the window during
  // the recording.
  ++revision_;
  collapsing_ = false;
  hide_tooltip();
  hovered_ = kNoControl;
  // Free mode needs the pointer for cancel and accept, and a meeting needs it for the pill.
  set_ignores_pointer(mode_ == ZARQO_BAR_RECORDING_HELD &&
                      notetaker_phase_ == ZARQO_BAR_MEETING_NONE);
  const ZQBarRecordingLayout layout = zarqo_velloth_bar_recording_layout(mode_);
  Button& primary = buttons_[kDictation];
  // `leave_recording_appearance` enables it again; the two must stay paired.
  primary.enabled = false;
  show(primary);
  retarget_width(primary, layout.waveform);
  primary.background = kNearBlack;
  primary.border = Rgba::grey(1, 0.2);
  primary.border_width = 1;
  primary.corner_radius = 16;
  primary.symbol.clear();
  // Copied after `retarget_width` has set the new frame, so the waveform lies exactly over the
  // control.
  waveform_layer_.frame = primary.frame;
  show(waveform_layer_);
  conceal(buttons_[kNotetaker]);
  conceal(buttons_[kScratchpad]);
  Button& cancel = buttons_[kCancel];
  Button& accept = buttons_[kAccept];
  cancel.frame = layout.cancel;
  accept.frame = layout.accept;
  if (mode_ == ZARQO_BAR_RECORDING_FREE) {
    show(cancel);
    show(accept);
  } else {
    conceal(cancel);
    conceal(accept);
  }
  apply_recording_control_colors();
  if (mode_changed) {
    animate_baseline_scale(primary, {1, 0.25}, {1, 1}, true);
    // Gets the same scale animation as the control beneath it, so that both move together.
    animate_baseline_scale(waveform_layer_, {1, 0.25}, {1, 1}, true);
    if (mode_ == ZARQO_BAR_RECORDING_FREE) {
      animate_baseline_scale(cancel, {0.25, 0.25}, {1, 1}, false);
      animate_baseline_scale(accept, {0.25, 0.25}, {1, 1}, false);
    }
  }
  update_tracking_areas();
}

void BarView::leave_recording_appearance() {
  ++revision_;
  hovered_ = kNoControl;
  hide_tooltip();
  conceal(waveform_layer_);
  waveform_.reset();
  conceal(buttons_[kCancel]);
  conceal(buttons_[kAccept]);
  Button& primary = buttons_[kDictation];
  primary.enabled = true;
  // Animates from the waveform's width back to the normal control's; the caller decides whether
  // the bar then stays open or collapses.
  retarget_width(primary, zarqo_velloth_bar_layout(true).controls[0]);
}

void BarView::update_control_colors() {
  if (mode_ != ZARQO_BAR_RECORDING_NONE) {
    apply_recording_control_colors();
    return;
  }
  for (ZQBarControl c = kDictation; c <= kScratchpad; ++c) apply_color_for_control(c);
}

void BarView::apply_color_for_control(ZQBarControl control) {
  // Cancel, accept and no control are ignored here; `apply_recording_control_colors` handles the
  // first two.
  if (control < kDictation || control > kScratchpad) return;
  Button& b = buttons_[control];
  const bool hovered = control == hovered_;
  b.corner_radius = 16;
  b.background = hovered ? kHoverGrey : kNearBlack;
  b.border = Rgba::grey(1, hovered ? 0.25 : 0.2);
  b.border_width = 1;
}

void BarView::apply_recording_control_colors() {
  Button& cancel = buttons_[kCancel];
  cancel.corner_radius = 16;
  // Hovering lightens the dark cancel button and darkens the white accept button, so both change
  // visibly.
  cancel.background = Rgba::grey(hovered_ == kCancel ? 0.34 : 0.23, 1);
  cancel.border = Rgba::grey(1, 0.2);
  cancel.border_width = 1;
  cancel.tint = kWhite;
  Button& accept = buttons_[kAccept];
  accept.corner_radius = 16;
  accept.background = Rgba::grey(hovered_ == kAccept ? 0.86 : 1.0, 1);
  accept.border = kClear;
  accept.border_width = 0;
  accept.tint = kBlack;
}

void BarView::update_tooltip() {
  std::string text;
  switch (hovered_) {
    case kDictation:
      text = phase_ == ZARQO_BAR_PHASE_RECORDING ? "Stop dictation"
             : phase_ == ZARQO_BAR_PHASE_ERROR   ? "Review dictation error"
             : shortcut_label_.empty()           ? "Dictate"
                                                 : "Dictate " + shortcut_label_;
      break;
    case kNotetaker:
      text = notetaker_phase_ != ZARQO_BAR_MEETING_NONE ? notetaker_status_ : "Notetaker";
      break;
    case kScratchpad:
      text = "Scratchpad";
      break;
    case kCancel:
      text = "Cancel";
      break;
    case kAccept:
      text = "Accept";
      break;
    default:
      hide_tooltip();
      return;
  }
  const Button& anchor = button_for_control(hovered_);
  // A tooltip needs something visible to stand over.
  if (anchor.hidden) {
    hide_tooltip();
    return;
  }
  const bool was_hidden = tooltip_.hidden;
  // 8 is the byte length of "Dictate " with its space, so the shortcut after it is set bold; plain
  // "Dictate" has 7 bytes and gets no bold part.
  const std::size_t bold_from = hovered_ == kDictation && phase_ != ZARQO_BAR_PHASE_RECORDING &&
                                        phase_ != ZARQO_BAR_PHASE_ERROR && text.size() > 8
                                    ? 8
                                    : std::string::npos;
  // Text is rounded up and padded by 24, with a minimum of 82: a text of 70.2 gives 95, one of
  // 50.2 would give 75 and becomes 82.
  const double width = std::max(std::ceil(text_width_(text, bold_from)) + 24, 82.0);
  const double height = 34;
  double x = anchor.frame.x + anchor.frame.width * 0.5 - width * 0.5;
  // Keeps the bubble inside the view. In a view 200 wide, a bubble of 95 centred on 180 would
  // start at 132.5 and is moved to 105; one wider than the view starts at 0.
  x = std::max(std::min(x, std::max(view_frame_.width - width, 0.0)), 0.0);
  const double y = anchor.frame.y + anchor.frame.height + 5;
  const Clock::Duration t = clock_.now();
  // Taken before the frame is overwritten, so a visible tooltip moves from where it is on screen,
  // even in mid-animation.
  const ZQBarRect old = tooltip_.shown_frame(t);
  tooltip_.text = std::move(text);
  tooltip_.bold_from = bold_from;
  tooltip_.frame = {x, y, width, height};
  tooltip_.hidden = false;
  // A new tooltip fades in at its place; one already up slides and resizes to the next control
  // without fading.
  if (was_hidden) {
    tooltip_.alpha = 1;
    if (!reduce_motion_) {
      tooltip_.add_animation("zarqo-tooltip-opacity", {kOpacityPath, {0}, {1}, t, kShapeDuration});
    }
  } else if (!reduce_motion_) {
    tooltip_.add_animation("zarqo-tooltip-position",
                           {kPositionPath,
                            {old.x + old.width * 0.5, old.y + old.height * 0.5},
                            {x + width * 0.5, y + height * 0.5},
                            t,
                            kShapeDuration});
    tooltip_.add_animation(
        "zarqo-tooltip-bounds",
        {kBoundsPath, {old.width, old.height}, {width, height}, t, kShapeDuration});
  }
}

// ---- animation

void BarView::retarget_width(Layer& layer, const ZQBarRect& frame) {
  const Clock::Duration t = clock_.now();
  // Read before the new frame replaces the old one. Position and height jump to the new frame;
  // only the width is animated, and only for a change of at least half a point.
  const double old_width = layer.shown_width(t);
  layer.frame = frame;
  if (!reduce_motion_ && std::abs(frame.width - old_width) >= 0.5) {
    layer.add_animation("zarqo-width", {kWidthPath, {old_width}, {frame.width}, t, kShapeDuration});
  }
}

// Adds the animation only; the caller writes the final colour into the layer afterwards. A key
// path other than the background's is read as the border.
void BarView::animate_color(Layer& layer, const char* key_path, const Rgba& colour) {
  if (reduce_motion_) return;
  const Clock::Duration t = clock_.now();
  const Rgba from =
      std::string(key_path) == kBackgroundPath ? layer.shown_background(t) : layer.shown_border(t);
  layer.add_animation(std::string("zarqo-") + key_path,
                      {key_path, to_values(from), to_values(colour), t, kColourDuration});
}

// Like `animate_color`, starts from the shown value and leaves setting the final radius to the
// caller.
void BarView::animate_corner_radius(Layer& layer, double radius) {
  if (reduce_motion_) return;
  const Clock::Duration t = clock_.now();
  layer.add_animation(
      "zarqo-cornerRadius",
      {kCornerRadiusPath, {layer.shown_corner_radius(t)}, {radius}, t, kShapeDuration});
}

void BarView::animate_baseline_scale(Layer& layer, Scale from, Scale to, bool use_presentation) {
  // Scales stand on the bottom centre, so a control grows out of the bar's baseline.
  layer.anchor_x = 0.5;
  layer.anchor_y = 0;
  // The anchor is set even without motion, so a scale that is already running also stands on the
  // baseline.
  if (reduce_motion_) return;
  const Clock::Duration t = clock_.now();
  // With `use_presentation`, `from` is ignored and the scale continues from what is on screen,
  // which avoids a jump when directions change.
  const Scale start = use_presentation ? layer.shown_scale(t) : from;
  // The last field keeps the end state of a shrink: a target of (1, 0.25) stays until
  // `complete_collapse` removes it, while (1, 1) may simply end because it equals the resting
  // scale.
  layer.add_animation(
      "zarqo-baseline-scale",
      {kTransformPath, {start.x, start.y}, {to.x, to.y}, t, kShapeDuration, to.x < 1 || to.y < 1});
}

}  // namespace corvane::bar
