// The GTK shell's window calls on a real X server: floating panels that never take the keyboard
// from a focused entry of another window, one that takes it when asked, moving a window, the
// visibility question from another thread, the monitors and the pointer, and the taskbar entry
// that the activation policy decides. Run directly it has no display and is skipped; the CTest
// entry platform_linux_gtk_windows_test_xvfb runs it in a private X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "../../support/eventually.hpp"
#include "lib/app_identity.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/page_assets.hpp"

namespace corvane::platform {
namespace {

// Runs the loop's pending work until `done` holds.
bool pump_until(const std::function<bool()>& done) {
  return testing::eventually(
      [&] {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        return done();
      },
      testing::kPatience, std::chrono::milliseconds(2));
}

// Everything the X server has to say about what we asked so far has arrived and was handled.
void round_trip() {
  gdk_display_sync(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool save_screen(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (!shot) return false;
  bool saved = gdk_pixbuf_save(shot, (dir / name).c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return saved;
}

WindowOptions panel_window(const std::string& label, int width, int height, bool focusable) {
  WindowOptions options;
  options.label = label;
  options.page = "index.html?surface=" + label;
  options.title = "Panel " + label;
  options.width = width;
  options.height = height;
  options.transparent = true;
  options.decorated = false;
  options.focusable = focusable;
  return options;
}

GtkWindow* gtk_window_of(WebWindows& windows, std::string_view label) {
  auto native = windows.native_window(label);
  return native ? GTK_WINDOW(*native) : nullptr;
}

bool visible_from_another_thread(WebWindows& windows, std::string_view label) {
  bool visible = false;
  std::thread([&] { visible = windows.window_visible(label).value_or(false); }).join();
  return visible;
}

TEST(GtkWindows, PanelsKeepTheFocusWhereItIsAndTheWindowCallsReachTheWindowSystem) {
  if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";

  GtkShellConfig config;
  config.identifier = "sh.zarqo.velloth.windows-test";
  config.scheme = std::string(lib::kPageScheme);
  config.content_security_policy = std::string(lib::kContentSecurityPolicy);
  config.assets = directory_page_assets(std::filesystem::path(CORVANE_FIXTURES_DIR) / "shell");
  config.args = {"gtk_windows_test"};
  GtkShell shell(config);
  shell.set_command_handler([](std::string_view, std::string_view, std::string_view,
                               ReplyHandle reply) { return reply->succeed("null"), true; });

  RunHooks hooks;
  hooks.setup = [&]() -> expected<void, std::string> {
    // Another window of the desktop where the user is typing.
    GtkWidget* typing = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(typing), "Typing here");
    gtk_window_set_default_size(GTK_WINDOW(typing), 400, 120);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(typing), entry);
    gtk_widget_show_all(typing);
    gtk_window_present(GTK_WINDOW(typing));
    gtk_widget_grab_focus(entry);
    auto typing_has_focus = [&] {
      return gtk_window_is_active(GTK_WINDOW(typing)) && gtk_widget_has_focus(entry);
    };
    EXPECT_TRUE(pump_until(typing_has_focus)) << "the entry never got the focus";

    // The bar's kind of panel, shown and even asked for the focus, and a note panel shown.
    EXPECT_TRUE(shell.create_window(panel_window("bar", 224, 76, false)));
    EXPECT_TRUE(shell.make_panel("bar", PanelStyle{false}));
    EXPECT_TRUE(shell.set_window_level("bar", WindowLevel::top));
    EXPECT_TRUE(shell.set_window_position("bar", ScreenPoint{600, 700}));
    EXPECT_TRUE(shell.create_window(panel_window("note", 320, 240, true)));
    EXPECT_TRUE(shell.make_panel("note", PanelStyle{true}));
    EXPECT_FALSE(visible_from_another_thread(shell, "bar"));
    EXPECT_TRUE(shell.show_window("bar"));
    EXPECT_TRUE(shell.focus_window("bar"));
    EXPECT_TRUE(shell.show_window("note"));
    GtkWindow* bar = gtk_window_of(shell, "bar");
    GtkWindow* note = gtk_window_of(shell, "note");
    EXPECT_TRUE(bar && note);
    if (!bar || !note) return unexpected(std::string("no native windows"));
    EXPECT_TRUE(pump_until([&] {
      return gtk_widget_get_mapped(GTK_WIDGET(bar)) && gtk_widget_get_mapped(GTK_WIDGET(note));
    })) << "the panels were never mapped";
    round_trip();
    EXPECT_TRUE(typing_has_focus()) << "a panel took the keyboard from the entry";
    EXPECT_FALSE(gtk_window_is_active(bar));
    EXPECT_TRUE(visible_from_another_thread(shell, "bar"));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(bar));
    EXPECT_TRUE(gtk_window_get_skip_pager_hint(bar));
    EXPECT_EQ(gtk_window_get_type_hint(bar), GDK_WINDOW_TYPE_HINT_UTILITY);
    EXPECT_TRUE(pump_until([&] {
      auto frame = shell.window_frame("bar");
      return frame && frame->x == 600 && frame->y == 700;
    })) << "the bar was not moved";
    EXPECT_TRUE(save_screen("panels-keep-the-entry-focused.png"));

    // A note panel takes the keyboard when it is asked to.
    EXPECT_TRUE(shell.focus_window("note"));
    EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(note); }))
        << "the note panel did not take the focus when asked";

    EXPECT_TRUE(shell.hide_window("bar"));
    round_trip();
    EXPECT_FALSE(visible_from_another_thread(shell, "bar"));
    EXPECT_FALSE(shell.window_visible("nowhere"));

    // The screen of the session: one monitor as large as the screen at scale 1; the pointer
    // where warped.
    GdkWindow* root = gdk_get_default_root_window();
    auto monitors = shell.monitors();
    EXPECT_TRUE(monitors);
    if (monitors) {
      EXPECT_EQ(monitors->size(), 1u);
      EXPECT_EQ(monitors->front(),
                (Monitor{ScreenRect{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)},
                         1.0}));
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display), 123, 456);
    round_trip();
    EXPECT_EQ(shell.cursor_position().value_or(ScreenPoint{}), (ScreenPoint{123, 456}));

    // Only a regular application keeps its ordinary windows in the taskbar; new windows follow.
    WindowOptions plain = panel_window("plain", 300, 200, true);
    plain.transparent = false;
    EXPECT_TRUE(shell.create_window(plain));
    GtkWindow* plain_window = gtk_window_of(shell, "plain");
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(plain_window));
    EXPECT_TRUE(shell.set_activation_policy(ActivationPolicy::accessory));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(plain_window));
    EXPECT_TRUE(shell.set_activation_policy(ActivationPolicy::regular));
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(plain_window));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(bar)) << "a panel stays out of the taskbar";

    EXPECT_FALSE(shell.set_window_position("nowhere", ScreenPoint{}));
    std::thread([&] { EXPECT_FALSE(shell.monitors()); }).join();

    gtk_widget_destroy(typing);
    shell.request_exit(0);
    return {};
  };
  EXPECT_EQ(shell.run(hooks), 0);
}

}  // namespace
}  // namespace corvane::platform
