// A session that cannot carry the program is named across the top of the hub, under its title
// area, on a real X server; a window without the desktop's title area (a panel) shows nothing.
// A picture of the screen goes to build/screenshots/hub-session-notice.png. Run directly it has
// no display and is skipped; the CTest entry windows_hub_notice_desktop_xvfb runs it in a private
// X server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../support/frontend_shell.hpp"
#include "lib/app_config.hpp"
#include "lib/frontend_assets.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/session_check.hpp"
#include "windows/creation.hpp"

namespace corvane::platform {
namespace {

// The texts of the notice bars in `widget`'s tree that are on the screen.
void shown_notices(GtkWidget* widget, std::vector<std::string>& out) {
  if (GTK_IS_INFO_BAR(widget) && gtk_widget_get_mapped(widget)) {
    GtkWidget* area = gtk_info_bar_get_content_area(GTK_INFO_BAR(widget));
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* child = children; child; child = child->next) {
      if (GTK_IS_LABEL(child->data)) out.emplace_back(gtk_label_get_text(GTK_LABEL(child->data)));
    }
    g_list_free(children);
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child; child = child->next) {
    shown_notices(GTK_WIDGET(child->data), out);
  }
  g_list_free(children);
}

std::vector<std::string> notices_of(GtkShell& shell, std::string_view label) {
  std::vector<std::string> out;
  if (auto native = shell.native_window(label)) shown_notices(GTK_WIDGET(*native), out);
  return out;
}

TEST(HubNotice, AnUnsupportedSessionIsNamedAcrossTheTopOfTheHub) {
  if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
  auto app_config = lib::build_app_config(lib::frontend_assets());
  ASSERT_TRUE(app_config) << app_config.error();
  GtkShellConfig config = testing::frontend_shell_config(*app_config, "hub_notice_desktop_test");
  SessionFacts wayland;
  wayland.session_type = "wayland";
  wayland.x11_display = true;
  wayland.xwayland = true;
  config.session_notice = unsupported_session_notice(wayland);
  ASSERT_FALSE(config.session_notice.empty());
  GtkShell shell(config);

  std::vector<std::string> hub, panel;
  bool pictured = false;
  RunHooks run;
  run.setup = [&]() -> expected<void, std::string> {
    std::vector<WindowOptions> table = windows::window_table();
    for (const WindowOptions& options : {table[0], table[2]}) {
      if (auto made = shell.create_window(options); !made) return unexpected(made.error().message);
    }
    if (auto buttons = shell.add_window_buttons("hub"); !buttons) {
      return unexpected(buttons.error().message);
    }
    for (const char* label : {"hub", "scratchpad"}) (void)shell.show_window(label);
    // Read once both are on the screen, or after the deadline with what there is.
    auto start = std::chrono::steady_clock::now();
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 100,
        +[](gpointer data) -> gboolean {
          return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE
                                                                : G_SOURCE_REMOVE;
        },
        new std::function<bool()>([&, start] {
          auto mapped = [&](const char* label) {
            auto native = shell.native_window(label);
            return native && gtk_widget_get_mapped(GTK_WIDGET(*native));
          };
          bool ready = mapped("hub") && mapped("scratchpad") && !notices_of(shell, "hub").empty();
          if (!ready && std::chrono::steady_clock::now() - start < testing::kPageDeadline)
            return true;
          hub = notices_of(shell, "hub");
          panel = notices_of(shell, "scratchpad");
          std::filesystem::path dir = std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
          std::filesystem::create_directories(dir);
          GdkWindow* root = gdk_get_default_root_window();
          GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                       gdk_window_get_height(root));
          pictured = shot && gdk_pixbuf_save(shot, (dir / "hub-session-notice.png").c_str(), "png",
                                             nullptr, nullptr);
          if (shot) g_object_unref(shot);
          shell.request_exit(0);
          return false;
        }),
        +[](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
    return {};
  };
  EXPECT_EQ(shell.run(std::move(run)), 0);
  EXPECT_EQ(hub, std::vector<std::string>{config.session_notice}) << "the hub does not say it";
  EXPECT_EQ(panel, std::vector<std::string>{}) << "a panel shows the session's notice";
  EXPECT_TRUE(pictured) << "no picture of the screen";
}

}  // namespace
}  // namespace corvane::platform
