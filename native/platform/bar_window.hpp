// The window of the floating bar as the bar view sees it: its frame on the screen, whether the
// pointer passes through it, the screens around it, the pointer, and the desktop settings the
// bar follows. The window reports pointer moves, clicks, screen changes and frame ticks to one
// observer, and asks it to paint.
//
// Coordinates are points (device pixels divided by the monitor's scale factor) with y growing
// upwards: screen rectangles have their origin at the bottom left of the whole desktop, and
// points inside the window at the bottom left of the window. An implementation converts from its
// toolkit's pixels and downward y.
//
// Threads: main thread only, for every method and every observer call. Not copyable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace corvane::platform {

struct BarRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct BarPoint {
  double x = 0, y = 0;
};

struct BarScreen {
  BarRect frame{};          // the whole monitor
  BarRect visible_frame{};  // its work area (without panels and docks)
  double scale = 1;         // device pixels per point
};

struct BarMenuItem {
  std::string title;
  std::uint8_t code = 0;
};

// What the window reports; every call comes on the main thread.
class BarWindowObserver {
 public:
  virtual ~BarWindowObserver() = default;
  // The pointer moved, anywhere on the desktop (the window may poll for this).
  virtual void pointer_moved() = 0;
  // A primary (`secondary` false) or secondary click at a point inside the window; only while
  // the window takes the pointer.
  virtual void clicked(double x, double y, bool secondary) = 0;
  // Monitors or workspaces changed.
  virtual void screens_changed() = 0;
  // Another window became the active one.
  virtual void active_window_changed() = 0;
  // Paint the window's content, `width` x `height` points, into `cr` (already scaled to points,
  // y downwards as Cairo has it, cleared to transparent).
  virtual void paint(cairo_t* cr, double width, double height) = 0;
  // One frame of the display's clock while the window asked for frames (`want_frames`).
  virtual void frame_tick() = 0;
};

class BarWindow {
 public:
  BarWindow() = default;
  BarWindow(const BarWindow&) = delete;
  BarWindow& operator=(const BarWindow&) = delete;
  virtual ~BarWindow() = default;

  // The observer for every report from now on; null for none. It must outlive the window or be
  // replaced first.
  virtual void set_observer(BarWindowObserver* observer) = 0;
  // Whether the window still exists; when not, every other method does nothing and answers
  // nothing.
  virtual bool exists() = 0;
  // The window's frame on the screen.
  virtual std::optional<BarRect> frame() = 0;
  // Moves and resizes the window.
  virtual void set_frame(const BarRect& frame) = 0;
  // Clicks and moves pass through the window to what lies below (true) or reach it (false).
  virtual void set_ignores_pointer(bool ignores) = 0;
  // Shows the window above all others (on every workspace, never focused) or hides it.
  virtual void set_visible(bool visible) = 0;
  // Asks for a repaint on the next frame.
  virtual void redraw() = 0;
  // While true, frame_tick is called once per display frame.
  virtual void want_frames(bool want) = 0;
  // The monitors in the desktop's order (the first is the primary one).
  virtual std::vector<BarScreen> screens() = 0;
  // The monitor that holds most of the window.
  virtual std::optional<BarScreen> window_screen() = 0;
  // The pointer's position on the screen.
  virtual std::optional<BarPoint> pointer() = 0;
  // Whether the active window of another application fills its screen; any failure is false.
  virtual bool active_window_full_screen() = 0;
  // The desktop asks for reduced motion (animations switched off).
  virtual bool reduce_motion() = 0;
  // Opens a menu under the pointer; a choice calls `chosen` with its item's code on the main
  // thread. The window keeps `chosen` only while the menu is open.
  virtual void popup_menu(const std::string& title, const std::vector<BarMenuItem>& items,
                          std::function<void(std::uint8_t code)> chosen) = 0;
};

}  // namespace corvane::platform
