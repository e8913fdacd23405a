/*
 * Keeps a window's frame, screens, pointer and menu in plain members that the test scripts and the
 * bar reads or sets. Pointer moves and clicks go straight to the observer within the test's call.
 * Once the window is destroyed, it has no frame or screen and takes no clicks.
 */
#include "platform/sim/sim_bar_window.hpp"

#include <algorithm>

namespace corvane::platform::sim {
namespace {

double overlap(const BarRect& a, const BarRect& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

SimBarWindow::SimBarWindow(BarRect frame, BarRect screen, double dock) : frame_(frame) {
  // The y axis grows upwards: a screen at y 0 of height 900 with a dock of 70 has a work area from
  // y 70, 830 high.
  screens_.push_back({screen, {screen.x, screen.y + dock, screen.width, screen.height - dock}, 1});
}

std::optional<BarRect> SimBarWindow::frame() {
  if (!exists_) return std::nullopt;
  return frame_;
}

void SimBarWindow::set_frame(const BarRect& frame) {
  if (!exists_) return;
  frame_ = frame;
  frames_set_.push_back(frame);
}

std::vector<BarScreen> SimBarWindow::screens() { return screens_; }

std::optional<BarScreen> SimBarWindow::window_screen() {
  if (!exists_) return std::nullopt;
  const BarScreen* best = nullptr;
  double best_area = 0;
  for (const auto& s : screens_) {
    const double area = overlap(s.frame, frame_);
    // Strictly greater, so a tie keeps the screen added first and a window that overlaps no screen
    // has none.
    if (area > best_area) {
      best_area = area;
      best = &s;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

void SimBarWindow::popup_menu(const std::string& title, const std::vector<BarMenuItem>& items,
                              std::function<void(std::uint8_t)> chosen) {
  menu_title_ = title;
  menu_items_ = items;
  menu_chosen_ = std::move(chosen);
}

void SimBarWindow::move_pointer(std::optional<BarPoint> at, bool report) {
  pointer_ = at;
  if (report && observer_ != nullptr) observer_->pointer_moved();
}

void SimBarWindow::move_pointer_in_window(double x, double y) {
  move_pointer(BarPoint{frame_.x + x, frame_.y + y});
}

bool SimBarWindow::click(double x, double y, bool secondary) {
  if (!exists_ || ignores_pointer_ || observer_ == nullptr) return false;
  if (x < 0 || y < 0 || x >= frame_.width || y >= frame_.height) return false;
  observer_->clicked(x, y, secondary);
  return true;
}

bool SimBarWindow::choose_menu_item(const std::string& title) {
  // The callback is taken out before it runs, so it may open a new menu; a title that matches
  // nothing also uses it up.
  auto chosen = std::move(menu_chosen_);
  menu_chosen_ = nullptr;
  for (const auto& item : menu_items_) {
    if (item.title == title && chosen) {
      chosen(item.code);
      return true;
    }
  }
  return false;
}

}  // namespace corvane::platform::sim
