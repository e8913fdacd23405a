/*
 * Builds the bar's panel together with its window, timers and clock as one heap object, which
 * lives as long as a pointer to the panel does.
 */
#include "lib/bar_panel.hpp"

#include <utility>

#include "bar/bar_panel.hpp"
#include "platform/linux/gtk_bar_window.hpp"
#include "platform/linux/timer_background_queue.hpp"
#include "platform/shell_main_thread.hpp"

namespace corvane::lib {
namespace {

// Everything the panel refers to, released together (the panel's references first).
struct GtkBarPanel {
  GtkBarPanel(platform::AppLoop& loop, GtkWidget* toplevel, std::shared_ptr<Clock> panel_clock)
      : clock(std::move(panel_clock)),
        main(loop, delays),
        window(platform::make_gtk_bar_window(toplevel)),
        panel{*window, main, *clock} {}

  // Members are built in this order and destroyed in reverse: main needs delays, and panel refers
  // to window, main and clock, so panel stays last.
  const std::shared_ptr<Clock> clock;
  platform::TimerBackgroundQueue delays;
  platform::ShellMainThread main;
  std::unique_ptr<platform::BarWindow> window;
  ZQVellothBarPanel panel;
};

}  // namespace

std::shared_ptr<ZQVellothBarPanel> make_gtk_bar_panel(platform::AppLoop& loop,
                                                      GtkWidget* bar_window,
                                                      std::shared_ptr<Clock> clock) {
  if (bar_window == nullptr) return nullptr;
  auto holder = std::make_shared<GtkBarPanel>(loop, bar_window, std::move(clock));
  // Points at the panel but shares ownership of the whole holder, so the last copy to go releases
  // everything.
  return std::shared_ptr<ZQVellothBarPanel>(holder, &holder->panel);
}

}  // namespace corvane::lib
