#include "windows/creation.hpp"

#include <memory>
#include <utility>

#include "app_context/service_lookups.hpp"
#include "dictation/practice_registry.hpp"
#include "windows/close_handshake.hpp"
#include "windows/close_states.hpp"
#include "windows/hub.hpp"
#include "windows/note_panels.hpp"
#include "windows/panels.hpp"

namespace corvane::windows {
namespace {

using platform::ActivationPolicy;
using platform::WindowEvent;
using platform::WindowOptions;
using Result = expected<void, std::string>;

// The collapsed bar: its height and the pill's frame across it, in logical pixels.
constexpr int kCollapsedBarHeight = 10;
constexpr int kCollapsedPillX = 0;
constexpr int kCollapsedPillWidth = 40;
// The bar's distance from the bottom of the work area, in logical pixels.
constexpr int kBarBottomMargin = 14;

WindowOptions note_panel(std::string label, std::string title, int width, int height, int min_width,
                         int min_height) {
  WindowOptions options;
  options.page = "index.html?surface=" + label;
  options.label = std::move(label);
  options.title = std::move(title);
  options.width = width;
  options.height = height;
  options.min_width = min_width;
  options.min_height = min_height;
  options.transparent = true;
  options.decorated = false;
  options.centered = true;
  return options;
}

WindowOptions hub_window() {
  WindowOptions options;
  options.label = "hub";
  options.page = "index.html?surface=hub";
  options.title = "Corvane";
  options.width = 1120;
  options.height = 760;
  options.min_width = 760;
  options.min_height = 560;
  // The shell gives it the desktop's own title area (add_window_buttons).
  options.decorated = false;
  return options;
}

WindowOptions bar_window() {
  WindowOptions options;
  options.label = "bar";
  options.page = "index.html?surface=bar";
  options.title = "Corvane Bar";
  options.width = kCollapsedPillWidth;
  options.height = kCollapsedBarHeight;
  options.transparent = true;
  options.decorated = false;
  options.always_on_top = true;
  options.resizable = false;
  options.focusable = false;
  options.visible_on_all_workspaces = true;
  return options;
}

Result shell_step(platform::ShellResult<> done) {
  if (!done) return unexpected(std::move(done.error().message));
  return {};
}

Result build(app_context::AppHandle& app, const WindowOptions& options) {
  return shell_step(app.platform.windows->create_window(options));
}

// Closing the hub hides it: the practice session its page held ends, and the application
// leaves the taskbar until the hub is shown again.
void on_hub_event(app_context::AppHandle& app, WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::close_requested) return;
  event.prevent_close();
  if (auto practice = app_context::lookup_practice_registry(app.services)) {
    dictation::remove_practice_session(*practice);
  }
  (void)app.platform.windows->hide_window("hub");
  (void)app.platform.windows->set_activation_policy(ActivationPolicy::accessory);
}

// A note panel is never closed directly: its page is asked to save and answers.
void on_scratchpad_event(app_context::AppHandle& app, WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::close_requested) return;
  event.prevent_close();
  request_scratchpad_close(app, false);
}

void on_notetaker_event(app_context::AppHandle& app, WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::close_requested) return;
  event.prevent_close();
  request_notetaker_close(app, false);
}

Result handle_events(app_context::AppHandle& app, const char* label,
                     void (*handler)(app_context::AppHandle&, WindowEvent&)) {
  return shell_step(app.platform.windows->set_window_event_handler(
      label, [&app, handler](WindowEvent& event) { handler(app, event); }));
}

Result create_note_panel(app_context::AppHandle& app, PanelRegistry& panels,
                         const WindowOptions& options, PanelClass panel_class,
                         void (*handler)(app_context::AppHandle&, WindowEvent&)) {
  if (auto made = build(app, options); !made) return made;
  auto panel = panels.convert(*app.platform.windows, options.label, panel_class);
  if (!panel) return unexpected(std::move(panel.error()));
  configure_note_panel(*app.platform.windows, **panel);
  return shell_step(app.platform.windows->set_window_event_handler(
      options.label, [&app, handler, panel = *panel](WindowEvent& event) {
        follow_note_panel_event(*panel, event);
        handler(app, event);
      }));
}

// Centred near the bottom of the work area of the monitor under the pointer (the first monitor
// when the pointer is on none). Layout values are logical pixels: they are scaled to the
// monitor's physical pixels, so that the bar sits where it is drawn also on scaled displays.
void place_bar(app_context::AppHandle& app) {
  auto monitors = app.platform.windows->monitors();
  if (!monitors || monitors->empty()) return;
  const platform::Monitor* chosen = &monitors->front();
  if (auto cursor = app.platform.windows->cursor_position()) {
    for (const platform::Monitor& monitor : *monitors) {
      const platform::ScreenRect& a = monitor.work_area;
      if (a.x <= cursor->x && cursor->x < a.x + a.width && a.y <= cursor->y &&
          cursor->y < a.y + a.height) {
        chosen = &monitor;
        break;
      }
    }
  }
  const platform::ScreenRect& area = chosen->work_area;
  double scale = chosen->scale_factor;
  double pill_centre = (kCollapsedPillX + kCollapsedPillWidth * 0.5) * scale;
  int x = static_cast<int>(area.x + area.width * 0.5 - pill_centre);
  int y = static_cast<int>(area.y + area.height - (kCollapsedBarHeight + kBarBottomMargin) * scale);
  (void)app.platform.windows->set_window_position("bar", platform::ScreenPoint{x, y});
}

Result create_bar(app_context::AppHandle& app, PanelRegistry& panels) {
  // Kept out of the taskbar while the bar window comes up.
  bool on_main = app.platform.loop->is_main_thread();
  ActivationPolicy before = app.platform.windows->activation_policy();
  if (on_main) (void)app.platform.windows->set_activation_policy(ActivationPolicy::prohibited);
  WindowOptions options = bar_window();
  Result made = build(app, options);
  expected<std::shared_ptr<FloatingPanel>, std::string> panel =
      made ? panels.convert(*app.platform.windows, options.label, PanelClass::bar)
           : unexpected(std::move(made.error()));
  if (panel) (*panel)->set_level(platform::WindowLevel::top);
  if (on_main && app.platform.loop->is_main_thread())
    (void)app.platform.windows->set_activation_policy(before);
  if (!panel) return unexpected(std::move(panel.error()));
  // The native bar view is installed into the panel here, with the bar.
  if (!panels.release(*app.platform.windows, **panel)) {
    return unexpected(std::string("the bar panel lost its shell window"));
  }
  place_bar(app);
  return {};
}

}  // namespace

std::vector<WindowOptions> window_table() {
  return {note_panel("scratchpad", "Scratchpad", 760, 520, 640, 420),
          note_panel("notetaker", "Notetaker", 780, 620, 600, 460), hub_window(), bar_window()};
}

Result create_windows(app_context::AppHandle& app) {
  (void)app.platform.windows->set_activation_policy(ActivationPolicy::regular);
  auto panels = std::make_shared<PanelRegistry>();
  app.services.manage(panels);
  panels = app_context::lookup_panels(app.services);

  app.services.manage(std::make_shared<ScratchpadWindowState>());
  std::vector<WindowOptions> table = window_table();
  if (auto made =
          create_note_panel(app, *panels, table[0], PanelClass::scratchpad, on_scratchpad_event);
      !made) {
    return made;
  }
  app.services.manage(std::make_shared<NotetakerWindowState>());
  if (auto made =
          create_note_panel(app, *panels, table[1], PanelClass::notetaker, on_notetaker_event);
      !made) {
    return made;
  }
  if (auto made = build(app, table[2]); !made) return made;
  if (auto native = app.platform.windows->native_window("hub"); !native) {
    return unexpected(std::move(native.error().message));
  }
  // The desktop's title area with the window controls and the application menu, above the page.
  if (auto buttons = shell_step(app.platform.windows->add_window_buttons("hub")); !buttons)
    return buttons;
  if (auto handled = handle_events(app, "hub", on_hub_event); !handled) return handled;
  if (auto made = create_bar(app, *panels); !made) return made;
  show_hub(app);
  return {};
}

void on_second_instance(app_context::AppHandle& app, std::vector<std::string>, std::string) {
  show_hub(app);
}

}  // namespace corvane::windows
