// The floating bar in a real GTK window: its size at rest and under the pointer (moved as a
// pointer device moves it), a click on the dictation control, and a screenshot of each state. Run
// directly it has no display and is skipped; the CTest entry
// platform_linux_gtk_bar_window_test_xvfb runs it in a private X server at scale factor 2.
#include "platform/linux/gtk_bar_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bar/bar_panel.hpp"
#include "bar/bar_view.hpp"
#include "base/child_process.hpp"
#include "base/clock.hpp"
#include "platform/main_thread.hpp"
#include "zarqo/bar.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

// The GTK loop as the bar's main thread (the application uses the shell's).
class GlibMainThread final : public MainThread {
 public:
  bool is_current() override { return g_main_context_is_owner(g_main_context_default()); }
  void run_and_wait(const std::function<void()>& task) override { task(); }
  void post(std::function<void()> task) override {
    g_idle_add(run_once, new std::function<void()>(std::move(task)));
  }
  TimerId start_timer(std::chrono::nanoseconds delay, std::function<void()> task) override {
    const auto ms = static_cast<guint>(std::chrono::ceil<std::chrono::milliseconds>(delay).count());
    return g_timeout_add(ms, run_once, new std::function<void()>(std::move(task)));
  }
  void cancel_timer(TimerId id) override { g_source_remove(static_cast<guint>(id)); }

 private:
  static gboolean run_once(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    delete task;
    return G_SOURCE_REMOVE;
  }
};

void record_code(std::uint32_t code, const char*, void* context) {
  static_cast<std::vector<std::uint32_t>*>(context)->push_back(code);
}

// Runs the loop until `done` holds or five seconds pass. A timer of its own wakes the loop to
// look again: an idle bar does not.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  const guint tick = g_timeout_add(
      10, [](gpointer) { return gboolean{G_SOURCE_CONTINUE}; }, nullptr);
  bool held = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      held = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return held;
}

// Runs the loop for `time`, for what must not happen in it.
void pump_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  pump_until([&] { return std::chrono::steady_clock::now() >= end; });
}

// Runs xdotool with `args` and waits for it.
void xdotool(const std::vector<std::string>& args) {
  auto pid = process::spawn_program("/usr/bin/xdotool", args, {});
  ASSERT_TRUE(pid.has_value()) << "xdotool did not start";
  auto status = process::wait_for_exit(*pid);
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(*status, 0) << "xdotool failed";
}

// Moves the pointer to (x, y), in device pixels, as a pointer device does (XTest's motion, which
// the server reports as raw motion; a warp, as xdotool's mousemove makes, is not a device's move).
void point_at(int x, int y) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;  // device pixels, y downwards
};

// The window's geometry as the X server has it.
Geometry server_geometry(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr) return {};
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  XSync(display, False);
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(display, GDK_WINDOW_XID(gdk), &root, &x, &y, &width, &height, &border, &depth);
  XTranslateCoordinates(display, GDK_WINDOW_XID(gdk), root, 0, 0, &x, &y, &child);
  return {x, y, static_cast<int>(width), static_cast<int>(height)};
}

// The desktop behind the bar: the root window painted one colour, which shows wherever the bar
// paints nothing (no compositor runs in the test's X server: a see-through window would show
// black there instead).
constexpr unsigned long kBackdrop = 0x8c9eb8;

void paint_backdrop() {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Window root = DefaultRootWindow(display);
  XSetWindowBackground(display, root, kBackdrop);
  XClearWindow(display, root);
  XSync(display, False);
}

// The colour the screen shows at (x, y), in device pixels.
unsigned long screen_pixel(int x, int y) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XSync(display, False);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return ~0ul;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

// Counts the window's drawings into `count` until the handler it answers is disconnected.
gulong count_draws(GtkWidget* window, int* count) {
  return g_signal_connect_after(window, "draw",
                                G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer drawn) -> gboolean {
                                  ++*static_cast<int*>(drawn);
                                  return FALSE;
                                }),
                                count);
}

// Saves what the screen shows around the window, the backdrop included, to build/screenshots/,
// once the window has painted its current state.
void screenshot(GtkWidget* window, const std::string& name) {
  int painted = 0;
  const gulong counter = count_draws(window, &painted);
  gtk_widget_queue_draw(window);
  const bool drawn = pump_until([&] { return painted > 0; });
  g_signal_handler_disconnect(window, counter);
  ASSERT_TRUE(drawn) << "the window did not paint before the screenshot " << name;
  // The server shows the painting once it has handled the requests before this round trip.
  XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
  const std::filesystem::path dir = std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  GdkWindow* gdk = gtk_widget_get_window(window);
  ASSERT_NE(gdk, nullptr);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int margin = 24;
  GdkPixbuf* shown = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x - margin,
                                                y - margin, gdk_window_get_width(gdk) + 2 * margin,
                                                gdk_window_get_height(gdk) + 2 * margin);
  ASSERT_NE(shown, nullptr) << "the screen's pixels could not be read";
  ASSERT_TRUE(gdk_pixbuf_save(shown, (dir / name).c_str(), "png", nullptr, nullptr));
  g_object_unref(shown);
}

TEST(GtkBarWindow, RestsAsAPillGrowsUnderThePointerAndSendsTheDictationClick) {
  if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  // The bar's window as window creation leaves it: a transparent toplevel holding its page.
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(toplevel), "Corvane Bar");
  gtk_container_add(GTK_CONTAINER(toplevel), gtk_label_new("page"));
  gtk_window_set_default_size(GTK_WINDOW(toplevel), 224, 76);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (monitor == nullptr) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(GTK_WINDOW(toplevel), area.x + (area.width - 40) / 2, area.y + area.height - 24);

  std::unique_ptr<BarWindow> window = make_gtk_bar_window(toplevel);
  GlibMainThread main_thread;
  ZQVellothBarPanel panel{*window, main_thread, steady_clock()};
  std::vector<std::uint32_t> codes;
  ZQVellothBarController* controller = zarqo_velloth_bar_install(&panel, record_code, &codes);
  ASSERT_NE(controller, nullptr);
  bar::BarView& view = *bar::controller_view(controller);
  paint_backdrop();
  zarqo_velloth_bar_set_state(
      controller, R"({"active_label":null,"items":[],"shortcut":"Alt+Space"})", 0, 0, false);
  zarqo_velloth_bar_set_visible(controller, true);
  const int scale = gdk_monitor_get_scale_factor(monitor);

  // At rest: the 40 x 10 pill, 14 points above the work area's bottom.
  ASSERT_TRUE(pump_until([&] {
    const Geometry g = server_geometry(toplevel);
    return gtk_widget_get_mapped(toplevel) && g.width == 40 * scale && g.height == 10 * scale;
  })) << "the idle bar is not a 40 x 10 window";
  EXPECT_EQ(server_geometry(toplevel).y + 10 * scale, (area.y + area.height - 14) * scale);
  ASSERT_TRUE(pump_until([&] { return !view.animating(); }));
  screenshot(toplevel, "bar-idle.png");

  // The pointer onto the pill: the row of controls, 224 x 76.
  const Geometry idle = server_geometry(toplevel);
  point_at(idle.x + idle.width / 2, idle.y + idle.height / 2);
  ASSERT_TRUE(pump_until([&] {
    const Geometry g = server_geometry(toplevel);
    return g.width == 224 * scale && g.height == 76 * scale;
  })) << "the pointer on the pill did not make the bar 224 x 76";
  EXPECT_EQ(view.tooltip().text, "Dictate Alt+Space") << "the tooltip does not name the shortcut";
  ASSERT_TRUE(pump_until([&] { return !view.animating(); }));
  screenshot(toplevel, "bar-hover.png");
  // The rounded row's corner shows the desktop behind it, not black.
  const Geometry row = server_geometry(toplevel);
  EXPECT_EQ(screen_pixel(row.x + 1, row.y + row.height - 2), kBackdrop)
      << "the bar's corner does not show the desktop";

  // A click on the dictation control sends its action, "toggle dictation".
  const Geometry open = server_geometry(toplevel);
  point_at(open.x + 78 * scale, open.y + (76 - 18) * scale);
  xdotool({"click", "1"});
  ASSERT_TRUE(pump_until([&] { return !codes.empty(); })) << "the click sent nothing";
  EXPECT_EQ(codes, (std::vector<std::uint32_t>{2}));

  // The dictation records hands-free with a voice level.
  zarqo_velloth_bar_set_state(controller, nullptr, 1, 2, false);
  const float levels[][2] = {{0.02f, 0.1f}, {0.06f, 0.3f}, {0.04f, 0.2f}, {0.08f, 0.4f}};
  for (const auto& level : levels) {
    zarqo_velloth_bar_set_level(controller, level[0], level[1]);
    ASSERT_TRUE(pump_until([&] { return !view.animating(); }));
  }
  EXPECT_FALSE(view.button(bar::kAccept).hidden);
  EXPECT_GT(view.waveform().smoothed_level(), 0.3);
  screenshot(toplevel, "bar-recording.png");

  // Accept: the core answers with the processing phase; the bar goes back to its pill.
  xdotool({"click", "1"});  // still over the waveform: nothing
  point_at(open.x + 135 * scale, open.y + (76 - 18) * scale);
  xdotool({"click", "1"});
  ASSERT_TRUE(pump_until([&] { return codes.size() == 2; })) << "accept sent nothing";
  EXPECT_EQ(codes.back(), 4u);
  zarqo_velloth_bar_set_state(controller, nullptr, 2, 0, false);
  ASSERT_TRUE(pump_until([&] { return !view.expanded() && !view.collapsing(); }));
  ASSERT_TRUE(pump_until([&] { return server_geometry(toplevel).width == 40 * scale; }));
  screenshot(toplevel, "bar-transcribing.png");

  // An error: the pointer brings the row back, with the error's tooltip.
  zarqo_velloth_bar_set_state(controller, nullptr, 3, 0, false);
  point_at(0, 0);
  ASSERT_TRUE(pump_until([&] { return view.activation_armed(); }));
  const Geometry pill = server_geometry(toplevel);
  point_at(pill.x + pill.width / 2, pill.y + pill.height / 2);
  ASSERT_TRUE(pump_until([&] { return view.expanded() && !view.animating(); }));
  EXPECT_EQ(view.tooltip().text, "Review dictation error");
  screenshot(toplevel, "bar-error.png");

  zarqo_velloth_bar_destroy(controller);
  bar::delete_controller(controller);
  window.reset();
  gtk_widget_destroy(toplevel);
}

// How long the main loop would sleep now if nothing came from the X server: the next timer of
// any source, in milliseconds, or -1 when no timer would wake it. One turn of the loop without
// waiting, after what is pending has run.
int next_wakeup_ms() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  GMainContext* context = g_main_context_default();
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  std::vector<GPollFD> fds(64);
  gint timeout = -1;
  const gint needed =
      g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()));
  fds.resize(static_cast<std::size_t>(std::min<gint>(needed, static_cast<gint>(fds.size()))));
  for (GPollFD& fd : fds) fd.revents = 0;
  if (g_main_context_check(context, priority, fds.data(), static_cast<gint>(fds.size()))) {
    g_main_context_dispatch(context);
  }
  return timeout;
}

// Counts what the window reports of the desktop, and where the pointer was at its last move.
class CountingObserver final : public BarWindowObserver {
 public:
  explicit CountingObserver(BarWindow& window) : window_(window) {}
  void pointer_moved() override {
    ++moves;
    if (auto p = window_.pointer()) last_x = p->x;
  }
  void clicked(double, double, bool) override {}
  void screens_changed() override {}
  void active_window_changed() override { ++activations; }
  void paint(cairo_t*, double, double) override {}
  void frame_tick() override {}
  int moves = 0;
  int activations = 0;
  double last_x = -1;

 private:
  BarWindow& window_;
};

// Names `window` the active one on the root window, as a window manager does.
void set_active_window(unsigned long window) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XChangeProperty(display, DefaultRootWindow(display),
                  XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&window), 1);
  XSync(display, False);
}

// The shown bar follows the pointer and the active window as they change, and lets the loop
// sleep while nothing changes; the hidden bar follows nothing.
TEST(GtkBarWindow, FollowsThePointerAndTheActiveWindowOnlyAsTheyChange) {
  if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(toplevel), 40, 10);
  std::unique_ptr<BarWindow> window = make_gtk_bar_window(toplevel);
  CountingObserver observer(*window);
  window->set_observer(&observer);
  const auto asleep = [](int ms) { return ms < 0 || ms > 1000; };
  // The loop comes to sleep (no timer due within a second) within five seconds.
  const auto settles = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!asleep(next_wakeup_ms())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pump_for(20ms);
    }
    return true;
  };
  point_at(300, 300);

  int ms = next_wakeup_ms();
  EXPECT_TRUE(asleep(ms)) << "the bar, never shown, wakes the loop in " << ms << " ms";
  window->set_visible(true);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(toplevel); }));
  // What changed while hidden is looked at once after showing; then the loop sleeps.
  EXPECT_TRUE(settles()) << "the shown bar keeps waking the loop (" << next_wakeup_ms() << " ms)";
  observer.moves = observer.activations = 0;

  const struct {
    const char* what;
    std::function<void()> change;
    int CountingObserver::*count;
  } changes[] = {
      {"a move of the pointer", [] { point_at(420, 380); }, &CountingObserver::moves},
      {"another application's window made active", [] { set_active_window(0x1234); },
       &CountingObserver::activations},
      // The second move comes while the first one's pace runs: it is looked at when it ends.
      {"a move and another at once",
       [&] {
         const int before = observer.moves;
         point_at(500, 400);
         pump_until([&] { return observer.moves > before; });
         point_at(560, 400);
       },
       &CountingObserver::moves},
  };
  for (const auto& c : changes) {
    const int before = observer.*c.count;
    c.change();
    EXPECT_TRUE(pump_until([&] { return observer.*c.count > before; }))
        << c.what << " was not reported";
    EXPECT_TRUE(settles()) << "after " << c.what << " the loop keeps waking (" << next_wakeup_ms()
                           << " ms)";
  }
  // The last of several moves is reported too: the bar sees where the pointer stopped.
  EXPECT_EQ(observer.last_x, window->pointer()->x) << "the bar missed where the pointer stopped";

  window->set_visible(false);
  ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(toplevel); }));
  ms = next_wakeup_ms();
  EXPECT_TRUE(asleep(ms)) << "the hidden bar wakes the loop in " << ms << " ms";
  observer.moves = observer.activations = 0;
  point_at(200, 200);
  set_active_window(0x5678);
  pump_for(300ms);
  EXPECT_EQ(observer.moves, 0) << "the hidden bar follows the pointer";
  EXPECT_EQ(observer.activations, 0) << "the hidden bar follows the active window";

  // Shown again, it reports what changed meanwhile.
  window->set_visible(true);
  EXPECT_TRUE(pump_until([&] { return observer.moves > 0 && observer.activations > 0; }))
      << "what changed while hidden was not reported once shown";

  window->set_observer(nullptr);
  window.reset();
  gtk_widget_destroy(toplevel);
}

// Paints the whole window in one colour and counts its paintings.
class SolidObserver final : public BarWindowObserver {
 public:
  void pointer_moved() override {}
  void clicked(double, double, bool) override {}
  void screens_changed() override {}
  void active_window_changed() override {}
  void frame_tick() override {}
  void paint(cairo_t* cr, double width, double height) override {
    ++paintings;
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
  }
  unsigned long rgb = 0x204060;
  int paintings = 0;
};

// The redraws one change asks for in a turn are painted once, and what is shown afterwards is
// the new painting, not the one kept from before.
TEST(GtkBarWindow, RedrawsOfOneTurnArePaintedOnceAndShown) {
  if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  paint_backdrop();
  GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(toplevel), 40, 10);
  std::unique_ptr<BarWindow> window = make_gtk_bar_window(toplevel);
  SolidObserver observer;
  window->set_observer(&observer);
  window->set_frame({100, 100, 40, 10});
  window->set_visible(true);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(toplevel); }));
  auto centre_shows = [&](unsigned long rgb) {
    return pump_until([&] {
      const Geometry g = server_geometry(toplevel);
      return screen_pixel(g.x + g.width / 2, g.y + g.height / 2) == rgb;
    });
  };
  ASSERT_TRUE(centre_shows(observer.rgb)) << "the first painting never showed";

  observer.rgb = 0x40a020;
  observer.paintings = 0;
  int drawn = 0;
  const gulong counter = count_draws(toplevel, &drawn);
  for (int i = 0; i < 4; ++i) window->redraw();
  ASSERT_TRUE(pump_until([&] { return drawn > 0; })) << "the redraws drew nothing";
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_signal_handler_disconnect(toplevel, counter);
  EXPECT_EQ(observer.paintings, 1) << "four redraws in one turn";
  EXPECT_TRUE(centre_shows(observer.rgb)) << "the screen kept the earlier painting";

  window->set_observer(nullptr);
  window.reset();
  gtk_widget_destroy(toplevel);
}

}  // namespace
}  // namespace corvane::platform
