// The floating bar's behaviour and appearance, without the drawing: its state (phase, recording
// mode, meeting), the pointer (hover, expanding and collapsing, the hit box), placement of its
// window, the controls' colours and shapes with their keyed animations, the tooltip, the
// meeting's status pill and menu, and the actions that clicks send through the C callback.
//
// Everything is in points with y growing upwards, inside the window with the origin at its bottom
// left. Time comes from the given clock; the delayed end of a collapse runs as a main-thread
// timer (or post), so tests drive both with a simulated clock. The window reports pointer moves
// and clicks to the view, which it observes.
//
// Threads: main thread only; `observe_current_pointer` and `handle_workspace_change` called from
// elsewhere post themselves to the main thread. Made with `create` (posted work holds the view
// weakly). Not copyable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bar/bar_layer.hpp"
#include "bar/waveform.hpp"
#include "base/clock.hpp"
#include "platform/bar_window.hpp"
#include "platform/main_thread.hpp"
#include "zarqo/bar.h"

namespace corvane::bar {

inline constexpr ZQBarControl kNoControl = -1;
inline constexpr ZQBarControl kDictation = 1;
inline constexpr ZQBarControl kNotetaker = 2;
inline constexpr ZQBarControl kScratchpad = 3;
inline constexpr ZQBarControl kCancel = 4;
inline constexpr ZQBarControl kAccept = 5;

inline constexpr Clock::Duration kShapeDuration = std::chrono::milliseconds(40);
inline constexpr Clock::Duration kColourDuration = std::chrono::milliseconds(120);
inline constexpr Clock::Duration kCollapseDelay = std::chrono::milliseconds(40);

struct Button : Layer {
  ZQBarControl tag = kNoControl;
  std::string symbol;  // the artwork shown; empty for none
  Rgba tint = Rgba::grey(1, 1);
  bool enabled = true;
  std::string title;  // the status pill's text
  std::string accessibility_label;
  std::string help;
  std::string menu_title;  // empty while the button has no menu
  std::vector<platform::BarMenuItem> menu;
};

struct Tooltip : Layer {
  std::string text;
  std::size_t bold_from = std::string::npos;  // byte offset of the semibold tail
};

// The width in points of a tooltip text, the bytes from `bold_from` (npos for none) semibold.
using TextWidth = std::function<double(const std::string& text, std::size_t bold_from)>;

class BarView final : public platform::BarWindowObserver,
                      public std::enable_shared_from_this<BarView> {
 public:
  // `window`, `main_thread` and `clock` must outlive the view. `callback` may be null; the text
  // width defaults to the painter's font.
  static std::shared_ptr<BarView> create(platform::BarWindow& window,
                                         platform::MainThread& main_thread, Clock& clock,
                                         ZQVellothBarCallback callback, void* context,
                                         TextWidth text_width = {});
  BarView(const BarView&) = delete;
  BarView& operator=(const BarView&) = delete;
  ~BarView() override;

  // ---- life
  // Sizes the window to the collapsed bar, lets clicks pass, places it and starts observing.
  void prepare_persistent_panel();
  // Takes the view out of its window: nothing is drawn or observed any more.
  void detach();

  // ---- the core's updates
  void set_state(std::uint8_t phase, std::uint8_t recording_mode, bool reduce_motion);
  // The shortcut that the dictation control's tooltip names ("Dictate Alt+Space"); empty names
  // none.
  void set_shortcut_label(std::string label);
  void set_level(float rms, float peak);
  void set_notetaker_state(std::uint8_t phase, std::uint64_t elapsed_ms);
  void set_visible(bool visible);

  // ---- pointer and placement
  void observe_current_pointer();
  void handle_workspace_change();
  void refresh_bottom_position();
  void set_expanded(bool expanded);
  ZQBarRect idle_activation_rect_on_screen() const;
  ZQBarRect expanded_hitbox() const;
  ZQBarControl control_at_point(ZQBarPoint point) const;
  void set_hovered_control(ZQBarControl control);

  // ---- actions
  void control_pressed(ZQBarControl tag);
  void notetaker_menu_pressed(std::uint8_t code);

  // ---- platform::BarWindowObserver
  void pointer_moved() override { observe_current_pointer(); }
  void clicked(double x, double y, bool secondary) override;
  void screens_changed() override { handle_workspace_change(); }
  void active_window_changed() override;
  void paint(cairo_t* cr, double width, double height) override;
  void frame_tick() override;

  // ---- what is shown (for painting and tests)
  const Button& button(ZQBarControl control) const;  // 1..5
  const Button& status_pill() const { return status_pill_; }
  const Layer& waveform_layer() const { return waveform_layer_; }
  const Waveform& waveform() const { return waveform_; }
  const Layer& availability_dot() const { return dot_; }
  const Tooltip& tooltip() const { return tooltip_; }
  ZQBarSize size() const { return size_; }
  ZQBarRect tracking_area() const { return tracking_area_; }
  bool expanded() const { return expanded_; }
  bool collapsing() const { return collapsing_; }
  bool activation_armed() const { return armed_; }
  bool reduce_motion() const { return reduce_motion_; }
  bool detached() const { return detached_; }
  ZQBarControl hovered_control() const { return hovered_; }
  std::uint64_t transition_revision() const { return revision_; }
  std::uint8_t phase() const { return phase_; }
  std::uint8_t recording_mode() const { return mode_; }
  std::uint8_t notetaker_phase() const { return notetaker_phase_; }
  const std::string& notetaker_status() const { return notetaker_status_; }
  Clock::Duration now() const { return clock_.now(); }
  // Whether an animation is still running.
  bool animating() const;

 private:
  BarView(platform::BarWindow& window, platform::MainThread& main_thread, Clock& clock,
          ZQVellothBarCallback callback, void* context, TextWidth text_width);

  Button& button_for_control(ZQBarControl control);
  std::vector<Layer*> layers();
  void set_ignores_pointer(bool ignores);
  // While an error stands the bar stays open with the dictation control's tooltip, which tells
  // the user to review the error: a start that the error refuses is then seen where the user
  // works, not only in the hub.
  void show_error();
  double owning_screen_anchor_x();
  void resize_panel_for_expanded(bool expanded);
  void update_tracking_areas();
  void place_at_bottom();
  void changed();
  // Runs `method` later on the main thread, unless the view is gone by then.
  void post_to_main(void (BarView::*method)());

  // appearance and motion
  void apply_initial_collapsed_appearance();
  void apply_expanded_appearance(bool from_collapsed);
  void apply_collapsed_appearance(std::uint64_t revision);
  void apply_collapsed_chrome(Button& primary);
  void complete_collapse(std::uint64_t revision);
  void apply_recording_appearance(bool mode_changed);
  void leave_recording_appearance();
  void update_control_colors();
  void apply_color_for_control(ZQBarControl control);
  void apply_recording_control_colors();
  void update_tooltip();
  void hide_tooltip() { tooltip_.hidden = true; }
  void retarget_width(Layer& layer, const ZQBarRect& frame);
  void animate_color(Layer& layer, const char* key_path, const Rgba& colour);
  void animate_corner_radius(Layer& layer, double radius);
  void animate_baseline_scale(Layer& layer, Scale from, Scale to, bool use_presentation);

  platform::BarWindow& window_;
  platform::MainThread& main_thread_;
  Clock& clock_;
  ZQVellothBarCallback callback_;
  void* context_;
  TextWidth text_width_;

  std::array<Button, 6> buttons_{};  // 1..5 used
  Layer waveform_layer_;
  Waveform waveform_;
  Layer dot_;
  Button status_pill_;
  Tooltip tooltip_;
  ZQBarSize size_{40, 10};
  ZQBarRect tracking_area_{};
  ZQBarRect view_frame_{};

  std::uint8_t notetaker_phase_ = 0;
  std::string notetaker_status_;
  std::string shortcut_label_;
  bool expanded_ = false;
  bool collapsing_ = false;
  bool armed_ = true;
  bool reduce_motion_ = false;
  bool detached_ = false;
  bool wants_frames_ = false;
  ZQBarControl hovered_ = kNoControl;
  std::uint64_t revision_ = 0;
  double screen_anchor_x_ = 0;
  std::uint8_t phase_ = 0;
  std::uint8_t mode_ = 0;
};

}  // namespace corvane::bar
