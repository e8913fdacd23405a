// A bar window for tests: a frame on a scripted desktop of screens, a pointer that the test
// moves, and a record of what the bar asked of the window (visibility, pass-through, menus).
//
// Moving the pointer reports it to the observer as the real window's pointer watch does; a click
// reaches the observer only while the window takes the pointer, as on a real desktop. Main thread
// only, like the interface.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/bar_window.hpp"

namespace corvane::platform::sim {

class SimBarWindow final : public BarWindow {
 public:
  // A window of `frame` on one screen of `screen` whose work area leaves `dock` points at the
  // bottom.
  SimBarWindow(BarRect frame, BarRect screen, double dock);

  void set_observer(BarWindowObserver* observer) override { observer_ = observer; }
  bool exists() override { return exists_; }
  std::optional<BarRect> frame() override;
  void set_frame(const BarRect& frame) override;
  void set_ignores_pointer(bool ignores) override { ignores_pointer_ = ignores; }
  void set_visible(bool visible) override { visible_ = visible; }
  void redraw() override { ++redraws_; }
  void want_frames(bool want) override { wants_frames_ = want; }
  std::vector<BarScreen> screens() override;
  std::optional<BarScreen> window_screen() override;
  std::optional<BarPoint> pointer() override { return pointer_; }
  bool active_window_full_screen() override { return full_screen_; }
  bool reduce_motion() override { return reduce_motion_; }
  void popup_menu(const std::string& title, const std::vector<BarMenuItem>& items,
                  std::function<void(std::uint8_t)> chosen) override;

  // ---- the test's side
  // Moves the pointer to a screen point (none: unknown) and, unless `report` is false, reports
  // the move.
  void move_pointer(std::optional<BarPoint> at, bool report = true);
  // The same, to a point inside the window.
  void move_pointer_in_window(double x, double y);
  // A click at a point inside the window; answers whether the window took it.
  bool click(double x, double y, bool secondary = false);
  // Chooses an item of the open menu by its title; answers whether there was one.
  bool choose_menu_item(const std::string& title);
  void add_screen(BarScreen screen) { screens_.push_back(screen); }
  void set_full_screen(bool full) { full_screen_ = full; }
  void set_reduce_motion(bool reduce) { reduce_motion_ = reduce; }
  void destroy() { exists_ = false; }

  BarWindowObserver* observer() const { return observer_; }
  bool ignores_pointer() const { return ignores_pointer_; }
  bool visible() const { return visible_; }
  bool wants_frames() const { return wants_frames_; }
  int redraws() const { return redraws_; }
  const std::vector<BarRect>& frames_set() const { return frames_set_; }
  const std::string& menu_title() const { return menu_title_; }
  const std::vector<BarMenuItem>& menu_items() const { return menu_items_; }

 private:
  BarWindowObserver* observer_ = nullptr;
  bool exists_ = true;
  BarRect frame_;
  std::vector<BarScreen> screens_;
  std::optional<BarPoint> pointer_;
  bool ignores_pointer_ = false;
  bool visible_ = false;
  bool wants_frames_ = false;
  bool full_screen_ = false;
  bool reduce_motion_ = false;
  int redraws_ = 0;
  std::vector<BarRect> frames_set_;
  std::string menu_title_;
  std::vector<BarMenuItem> menu_items_;
  std::function<void(std::uint8_t)> menu_chosen_;
};

}  // namespace corvane::platform::sim
