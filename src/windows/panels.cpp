/*
 * Turns windows the shell has built into floating panels and keeps them by label for later lookup.
 * A conversion first gets the native window, then has the shell restyle it, and enters the panel
 * in the map only after both succeeded. Panel operations go back to the shell by label.
 */
#include "windows/panels.hpp"

#include <utility>

namespace corvane::windows {

bool can_take_focus(PanelClass panel_class) { return panel_class != PanelClass::bar; }

void FloatingPanel::show() { (void)windows_.show_window(label_); }

void FloatingPanel::hide() { (void)windows_.hide_window(label_); }

void FloatingPanel::show_and_make_key() {
  (void)windows_.show_window(label_);
  // A bar panel ends here, shown but without focus; the same test chose its style in convert.
  if (can_take_focus(panel_class_)) (void)windows_.focus_window(label_);
}

void FloatingPanel::set_level(platform::WindowLevel level) {
  (void)windows_.set_window_level(label_, level);
}

expected<std::shared_ptr<FloatingPanel>, std::string> PanelRegistry::convert(
    platform::WebWindows& windows, std::string_view label, PanelClass panel_class) {
  auto native = windows.native_window(label);
  if (!native) return unexpected("Failed to get the native window: " + native.error().message);
  if (auto made = windows.make_panel(label, platform::PanelStyle{can_take_focus(panel_class)});
      !made) {
    return unexpected("Failed to make a floating panel: " + made.error().message);
  }
  auto panel = std::make_shared<FloatingPanel>(windows, std::string(label), panel_class, *native);
  // Declared outside the locked block, so that a replaced panel's reference is dropped after the
  // lock is released; null on a label's first conversion.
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

bool PanelRegistry::release(platform::WebWindows& windows, const FloatingPanel& panel) {
  // Outlives the erase below: `panel` may be this very object, and its label is still read after
  // the lock is gone.
  std::shared_ptr<FloatingPanel> released;
  {
    MutexLock lock(mutex_);
    auto it = panels_.find(panel.label());
    if (it == panels_.end()) return false;
    released = std::move(it->second);
    panels_.erase(it);
  }
  return windows.has_window(panel.label());
}

}  // namespace corvane::windows
