// The hub's title area as a user meets it on a real X server, with the built-in pages, the
// application's own menu and its handler: the desktop's header bar with the window controls and
// the menu button, Ctrl+, pressed on the keyboard (XTest) opening the settings dialog, in the hub
// and in the scratchpad's window, which shows no menu, the menu button clicked with the pointer
// (XTest motion and button at its place on the screen) opening the application menu, whose "Check
// for Updates…" shows the update check, and the desktop's close control asking the hub to close.
// Pictures of the whole screen go to build/screenshots/hub-chrome/<session>-*.png, where
// CORVANE_CHROME_SESSION names the session (no window manager, or openbox). Run directly it has no
// display and is skipped; the CTest entries windows_hub_chrome_desktop_*_xvfb run it in a private X
// server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/fake_insertion_host.hpp"
#include "../support/frontend_shell.hpp"
#include "../support/sim_world.hpp"
#include "app_context/app_handle.hpp"
#include "events/emitter.hpp"
#include "events/registry.hpp"
#include "lib/app_config.hpp"
#include "lib/frontend_assets.hpp"
#include "lib/menus.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/shell_window_events.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "platform/sim/sim_updater.hpp"
#include "runtime/runtime.hpp"
#include "windows/creation.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Where a widget is on the screen, in X pixels.
struct Place {
  int x = 0, y = 0, width = 0, height = 0;
  int centre_x() const { return x + width / 2; }
  int centre_y() const { return y + height / 2; }
};

Place place_of(GtkWidget* widget) {
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &origin_x, &origin_y);
  int scale = gtk_widget_get_scale_factor(widget);
  return Place{(origin_x + area.x) * scale, (origin_y + area.y) * scale, area.width * scale,
               area.height * scale};
}

void collect(GtkWidget* widget, const std::function<bool(GtkWidget*)>& wanted,
             std::vector<GtkWidget*>& found) {
  if (wanted(widget)) found.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  // Every child, the ones a header bar makes for the window controls included.
  std::vector<GtkWidget*> children;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer list) {
        static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
      },
      &children);
  for (GtkWidget* child : children) collect(child, wanted, found);
}

GtkWidget* first_of(GtkWidget* root, const std::function<bool(GtkWidget*)>& wanted) {
  std::vector<GtkWidget*> found;
  collect(root, wanted, found);
  return found.empty() ? nullptr : found.front();
}

bool has_style_class(GtkWidget* widget, const char* name) {
  return gtk_style_context_has_class(gtk_widget_get_style_context(widget), name);
}

// What the test reads of the hub's title area, on the main thread.
struct TitleArea {
  bool header_bar = false;
  bool wm_frame = false;  // the window manager drew a frame of its own around the window
  std::string title;
  std::optional<Place> menu_button;
  std::optional<Place> close_button;
  std::vector<std::string> menu;  // the application menu's items, separators as "-"
  bool menu_open = false;
  std::optional<Place> updates_item;
};

TitleArea read_title_area(GtkShell& shell) {
  TitleArea out;
  auto native = shell.native_window("hub");
  if (!native) return out;
  GtkWindow* window = GTK_WINDOW(*native);
  GtkWidget* bar = gtk_window_get_titlebar(window);
  out.header_bar = bar && GTK_IS_HEADER_BAR(bar);
  if (!out.header_bar) return out;
  if (const char* title = gtk_header_bar_get_title(GTK_HEADER_BAR(bar))) out.title = title;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    out.wm_frame =
        frame.width != gdk_window_get_width(gdk) || frame.height != gdk_window_get_height(gdk);
  }
  // The application's own menu button, not one the desktop's layout may add for its own menu.
  GtkWidget* button = first_of(bar, [](GtkWidget* w) {
    return GTK_IS_MENU_BUTTON(w) && !has_style_class(w, "titlebutton");
  });
  if (button && gtk_widget_get_mapped(button)) out.menu_button = place_of(button);
  GtkWidget* close = first_of(bar, [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && has_style_class(w, "titlebutton") && has_style_class(w, "close");
  });
  if (close && gtk_widget_get_mapped(close)) out.close_button = place_of(close);
  GtkMenu* menu = button ? gtk_menu_button_get_popup(GTK_MENU_BUTTON(button)) : nullptr;
  if (!menu) return out;
  out.menu_open = gtk_widget_get_mapped(GTK_WIDGET(menu));
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = items; item; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
      out.menu.emplace_back("-");
      continue;
    }
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    out.menu.emplace_back(label ? label : "");
    if (out.menu.back() == "Check for Updates…" && out.menu_open)
      out.updates_item = place_of(widget);
  }
  g_list_free(items);
  return out;
}

class HubChrome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
    const char* session = std::getenv("CORVANE_CHROME_SESSION");
    session_ = session ? session : "no-wm";
    shots_ = std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots" / "hub-chrome";
    std::filesystem::create_directories(shots_);
    services_.manage(std::make_shared<events::EventRegistry>(events::app_event_registry()));
  }

  // Runs `work` on the main thread and waits for its answer; nothing when the loop is gone.
  template <typename T>
  std::optional<T> on_main(std::function<T()> work) {
    auto answer = std::make_shared<std::promise<T>>();
    auto future = answer->get_future();
    if (!shell_->post([answer, work] { answer->set_value(work()); })) return std::nullopt;
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  TitleArea title_area() {
    return on_main<TitleArea>([this] { return read_title_area(*shell_); }).value_or(TitleArea{});
  }

  // Polls `done` until it holds; false when the deadline passed first.
  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::seconds deadline = testing::kPageDeadline) {
    for (auto end = Clock::now() + deadline; Clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  // The hub page shows `text` within the page deadline; else the failure names the last text.
  bool page_shows(const std::string& text, std::string& failure) {
    std::string last;
    bool seen = wait_until([&] {
      last = probe_->text_of("hub").value_or("(no text)");
      return last.find(text) != std::string::npos;
    });
    if (!seen) failure = "the hub never showed \"" + text + "\"; last: " + last;
    return seen;
  }

  // A picture of the whole screen, title areas and menus included.
  bool screenshot(const std::string& name) {
    std::string path = (shots_ / (session_ + "-" + name + ".png")).string();
    return on_main<bool>([path] {
             GdkWindow* root = gdk_get_default_root_window();
             GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                          gdk_window_get_height(root));
             bool saved = shot && gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
             if (shot) g_object_unref(shot);
             return saved;
           })
        .value_or(false);
  }

  std::string session_;
  std::filesystem::path shots_;
  app_context::ManagedServices services_;
  std::unique_ptr<GtkShell> shell_;
  std::unique_ptr<testing::PageProbe> probe_;
};

// The keyboard and the pointer of the X server, as the user's would be (XTest).
class FakeInput {
 public:
  FakeInput() : display_(XOpenDisplay(nullptr)) {}
  ~FakeInput() {
    if (display_) XCloseDisplay(display_);
  }
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;
  bool ready() const { return display_ != nullptr; }

  void press(KeySym key) {
    KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }
  void control_and(KeySym key) {
    KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, control, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XTestFakeKeyEvent(display_, control, False, CurrentTime);
    XSync(display_, False);
  }
  void click_at(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
    // The widget sees the pointer arrive before the press, as a hand's move gives it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

TEST_F(HubChrome, TitleAreaCarriesTheDesktopsControlsAndTheApplicationMenu) {
  auto app_config = lib::build_app_config(lib::frontend_assets());
  ASSERT_TRUE(app_config) << app_config.error();
  GtkShellConfig config = testing::frontend_shell_config(*app_config, "hub_chrome_desktop_test");
  auto updater = std::make_shared<SimUpdater>();
  updater->set_check_answer(std::optional<UpdateOffer>(
      UpdateOffer{"0.3.0", "", "", "https://releases.invalid/p.tar.gz", "", std::nullopt}));
  config.updater = updater;
  shell_ = std::make_unique<GtkShell>(config);
  probe_ = std::make_unique<testing::PageProbe>(*shell_);

  // The application handle over the real shell, so that the menu's clicks reach the
  // application's own handler and its navigation intents reach the page.
  corvane::testing::SimWorld world;
  corvane::testing::FakeInsertionHost host{world.clock};
  ShellWindowEvents window_events{*shell_};
  events::EventEmitter emitter{window_events, services_};
  runtime::Runtime runtime{{.name_prefix = "test", .workers = 1, .blocking_threads = 1}};
  app_context::AppHooks hooks;
  // The simulated platform with the real shell, which this fixture owns.
  Platform app_platform = world.platform;
  app_platform.loop = std::shared_ptr<AppLoop>(std::shared_ptr<void>(), shell_.get());
  app_platform.windows = std::shared_ptr<WebWindows>(std::shared_ptr<void>(), shell_.get());
  app_platform.menus = std::shared_ptr<MenusAndTray>(std::shared_ptr<void>(), shell_.get());
  app_context::AppHandle app{services_, runtime, emitter, host, hooks, app_platform};

  shell_->set_command_handler(
      [](std::string_view, std::string_view command, std::string_view, ReplyHandle reply) {
        auto answer = testing::kSettledHubAnswers.find(command);
        if (answer == testing::kSettledHubAnswers.end()) return false;
        reply->succeed(answer->second);
        return true;
      });

  std::atomic<int> close_requests{0};
  std::string failure;
  TitleArea before_menu, with_menu;
  std::thread checker;
  RunHooks run;
  run.setup = [&]() -> expected<void, std::string> {
    // The hub as the application makes it: its row of the window table, the desktop's title
    // area, the application menu with its handler.
    WindowOptions hub = windows::window_table()[2];
    if (auto made = shell_->create_window(hub); !made) return unexpected(made.error().message);
    // The scratchpad's row: a window without a title area of its own, whose page draws it.
    WindowOptions scratchpad = windows::window_table()[0];
    scratchpad.visible = false;
    if (auto made = shell_->create_window(scratchpad); !made) {
      return unexpected(made.error().message);
    }
    if (auto buttons = shell_->add_window_buttons("hub"); !buttons) {
      return unexpected(buttons.error().message);
    }
    if (auto menu = lib::install_app_menu(app); !menu) return unexpected(menu.error().message);
    (void)shell_->set_window_event_handler("hub", [&close_requests](WindowEvent& event) {
      if (event.kind != WindowEvent::Kind::close_requested) return;
      ++close_requests;
      event.prevent_close();
    });
    if (auto shown = shell_->show_window("hub"); !shown) return unexpected(shown.error().message);
    checker = std::thread([&] {
      auto step = [&]() -> std::string {
        FakeInput input;
        if (!input.ready()) return "the test could not open the display";
        std::string failed;
        if (!page_shows("Snippets", failed)) return failed;
        if (!wait_until([&] { return title_area().menu_button.has_value(); })) {
          return "the hub's menu button never came on the screen";
        }
        if (!wait_until([&] {
              return on_main<bool>([this] { return shell_->window_focused("hub").value_or(false); })
                  .value_or(false);
            })) {
          return "the hub never had the keyboard focus";
        }
        before_menu = title_area();
        // Only the picture needs the page painted; no check depends on it.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!screenshot("hub")) return "no picture of the hub";

        input.control_and(XK_comma);
        if (!page_shows("Shortcut behavior", failed)) return "Ctrl+, : " + failed;
        if (!screenshot("settings")) return "no picture of the settings";
        input.press(XK_Escape);
        if (!wait_until([&] {
              return probe_->text_of("hub").value_or("").find("Shortcut behavior") ==
                     std::string::npos;
            })) {
          return "Escape did not close the settings";
        }

        // The application menu's keys act in a window that shows no menu too.
        if (!on_main<bool>([this] {
               return shell_->show_window("scratchpad").has_value();
             }).value_or(false)) {
          return "the scratchpad could not be shown";
        }
        if (!wait_until([&] {
              return on_main<bool>(
                         [this] { return shell_->window_focused("scratchpad").value_or(false); })
                  .value_or(false);
            })) {
          return "the scratchpad never had the keyboard focus";
        }
        input.control_and(XK_comma);
        if (!page_shows("Shortcut behavior", failed)) return "Ctrl+, in the scratchpad: " + failed;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!screenshot("settings-from-scratchpad")) return "no picture of the settings";
        (void)on_main<bool>([this] { return shell_->hide_window("scratchpad").has_value(); });

        const Place button = *title_area().menu_button;
        input.click_at(button.centre_x(), button.centre_y());
        if (!wait_until([&] { return title_area().updates_item.has_value(); },
                        std::chrono::seconds(30))) {
          return "clicking the menu button did not open the application menu";
        }
        with_menu = title_area();
        if (!screenshot("menu")) return "no picture of the open menu";
        const Place item = *with_menu.updates_item;
        input.click_at(item.centre_x(), item.centre_y());
        if (!page_shows("Corvane 0.3.0 is available.", failed)) {
          return "Check for Updates… : " + failed;
        }
        if (!screenshot("update")) return "no picture of the update check";

        const std::optional<Place> close = title_area().close_button;
        if (!close) return "the title area shows no close control";
        input.click_at(close->centre_x(), close->centre_y());
        if (!wait_until([&] { return close_requests.load() > 0; }, std::chrono::seconds(30))) {
          return "the close control did not ask the hub to close";
        }
        return "";
      };
      failure = step();
      shell_->request_exit(0);
    });
    return {};
  };
  int status = shell_->run(std::move(run));
  if (checker.joinable()) checker.join();
  runtime.shutdown();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(before_menu.header_bar) << "the hub has no header bar";
  EXPECT_EQ(before_menu.title, "Corvane");
  EXPECT_FALSE(before_menu.wm_frame) << "the window manager framed the hub a second time";
  EXPECT_TRUE(before_menu.close_button) << "the title area shows no close control";
  // The application menu: the shell's first submenu with the application's three entries at
  // positions 2, 3 and 4; no tray host runs in this session, so the tray's dictation items are
  // there too, or no menu would reach them.
  EXPECT_EQ(with_menu.menu,
            (std::vector<std::string>{"Close Window", "-", "Settings…", "Check for Updates…", "-",
                                      "Start or stop dictation", "Paste last dictation", "-",
                                      "Quit Corvane"}));
  EXPECT_EQ(close_requests.load(), 1);
  EXPECT_GE(updater->checks(), 2) << "the menu's update check did not reach the updater";
}

}  // namespace
}  // namespace corvane::platform
