#include "windows/panels.hpp"

#include <utility>

namespace corvane::windows {

bool can_take_focus(PanelClass panel_class) { return panel_class != PanelClass::bar; }

void FloatingPanel::show() { (void)shell_.show_window(label_); }

void FloatingPanel::hide() { (void)shell_.hide_window(label_); }

void FloatingPanel::show_and_make_key() {
  (void)shell_.show_window(label_);
  if (can_take_focus(panel_class_)) (void)shell_.focus_window(label_);
}

void FloatingPanel::set_level(platform::WindowLevel level) {
  (void)shell_.set_window_level(label_, level);
}

expected<std::shared_ptr<FloatingPanel>, std::string> PanelRegistry::convert(
    platform::Shell& shell, std::string_view label, PanelClass panel_class) {
  auto native = shell.native_window(label);
  if (!native) return unexpected("Failed to get the native window: " + native.error().message);
  if (auto made = shell.make_panel(label, platform::PanelStyle{can_take_focus(panel_class)});
      !made) {
    return unexpected("Failed to make a floating panel: " + made.error().message);
  }
  auto panel = std::make_shared<FloatingPanel>(shell, std::string(label), panel_class, *native);
  std::shared_ptr<FloatingPanel> previous;
  {
    MutexLock lock(mutex_);
    auto& slot = panels_[std::string(label)];
    previous = std::exchange(slot, panel);
  }
  return panel;
}

std::shared_ptr<FloatingPanel> PanelRegistry::lookup(std::string_view label) const {
  MutexLock lock(mutex_);
  auto it = panels_.find(label);
  return it == panels_.end() ? nullptr : it->second;
}

bool PanelRegistry::release(platform::Shell& shell, const FloatingPanel& panel) {
  std::shared_ptr<FloatingPanel> released;
  {
    MutexLock lock(mutex_);
    auto it = panels_.find(panel.label());
    if (it == panels_.end()) return false;
    released = std::move(it->second);
    panels_.erase(it);
  }
  return shell.has_window(panel.label());
}

}  // namespace corvane::windows
