// The appearance setting in WebKitGTK, as users run the hub: dark and light force the toolkit's
// gtk-application-prefer-dark-theme and every page's colour scheme (the hub, which reads the
// settings, and the scratchpad, which does not), and "system" follows the desktop's colour scheme
// as it changes. The hub's picture each way is saved to build/screenshots/. Run directly it has
// no display and is skipped; the CTest entry webkit_pages_appearance_desktop_xvfb runs it in a
// private X server.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "../support/frontend_shell.hpp"
#include "base/mutex.hpp"
#include "lib/app_config.hpp"
#include "lib/frontend_assets.hpp"
#include "platform/linux/gtk_color_scheme.hpp"
#include "platform/linux/gtk_shell.hpp"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// What a page shows: the scheme its root carries, and the desktop's as its media query reports.
constexpr const char* kPageScheme =
    "String(document.documentElement.dataset.theme) + ' ' +"
    " (matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light')";

TEST(AppearanceDesktop, TheSettingForcesOrFollowsTheDesktopInEveryWindow) {
  if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
  // The desktop's settings of this test live in memory: set before GLib reads it.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  auto app_config = lib::build_app_config(lib::frontend_assets());
  ASSERT_TRUE(app_config) << app_config.error();
  GtkShell shell(testing::frontend_shell_config(*app_config, "appearance_desktop_test"));
  GtkColorScheme scheme(
      [&shell](std::function<void()> task) { return shell.post(std::move(task)); });

  const std::filesystem::path screenshots =
      std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(screenshots);

  Mutex mutex;
  std::string appearance = "dark";
  shell.set_command_handler(
      [&](std::string_view, std::string_view command, std::string_view, ReplyHandle reply) {
        std::string stored;
        {
          MutexLock lock(mutex);
          stored = appearance;
        }
        const auto answers = testing::settled_hub_answers(stored);
        auto answer = answers.find(command);
        if (answer == answers.end()) return false;
        reply->succeed(answer->second);
        return true;
      });

  testing::PageProbe probe(shell);
  // Runs on the main thread and answers there: the toolkit's choice, "dark" or "light".
  auto toolkit = [&shell]() {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    shell.post([answer] {
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      answer->set_value(dark ? "dark" : "light");
    });
    return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready
               ? future.get()
               : std::string("(no answer)");
  };
  // Sets the desktop's colour scheme on the main thread, where its watcher runs.
  auto desktop_prefers = [&shell](const char* value) {
    shell.post([value = std::string(value)] {
      GSettings* desktop = g_settings_new("org.gnome.desktop.interface");
      g_settings_set_string(desktop, "color-scheme", value.c_str());
      g_object_unref(desktop);
    });
  };
  GSettingsSchema* interface = g_settings_schema_source_lookup(
      g_settings_schema_source_get_default(), "org.gnome.desktop.interface", TRUE);
  const bool desktop_scheme = interface && g_settings_schema_has_key(interface, "color-scheme");
  if (interface) g_settings_schema_unref(interface);

  std::string failure;
  std::thread checker;
  RunHooks hooks;
  hooks.setup = [&]() -> expected<void, std::string> {
    scheme.apply(ColorSchemeChoice::dark);
    for (const char* label : {"hub", "scratchpad"}) {
      if (auto made = shell.create_window(testing::page_window(label)); !made) {
        return unexpected(made.error().message);
      }
    }
    checker = std::thread([&] {
      // The label's page shows `want`, and the toolkit `toolkit_wants`, within the deadline.
      auto shows = [&](const std::string& label, const std::string& want,
                       const std::string& toolkit_wants, const std::string& step) {
        std::string last;
        std::string last_toolkit;
        for (auto deadline = Clock::now() + testing::kPageDeadline; Clock::now() < deadline;) {
          last = probe.evaluate(label, kPageScheme).value_or("(no answer)");
          last_toolkit = toolkit();
          if (last == want && last_toolkit == toolkit_wants) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        failure = step + ": the " + label + " page showed \"" + last + "\" (wanted \"" + want +
                  "\") and the toolkit " + last_toolkit + " (wanted " + toolkit_wants + ")";
        return false;
      };
      auto picture = [&](const char* name) {
        if (!probe.snapshot("hub", screenshots / name)) failure = std::string("no picture ") + name;
        return failure.empty();
      };
      bool ok = shows("hub", "dark dark", "dark", "dark") &&
                shows("scratchpad", "dark dark", "dark", "dark") &&
                picture("frontend-desktop-appearance-dark.png");
      if (ok) {
        // Light chosen: the hub reads it when its settings open.
        {
          MutexLock lock(mutex);
          appearance = "light";
        }
        scheme.apply(ColorSchemeChoice::light);
        shell.post([&shell] {
          (void)shell.emit_to("hub", "navigation://intent",
                              R"({"destination":"settings","editor":null})");
        });
        ok = shows("hub", "light light", "light", "light") &&
             shows("scratchpad", "light light", "light", "light") &&
             picture("frontend-desktop-appearance-light.png");
      }
      if (ok && desktop_scheme) {
        // Following the desktop: the scratchpad, which never reads the settings, goes with it.
        scheme.apply(ColorSchemeChoice::system);
        desktop_prefers("prefer-dark");
        ok = shows("scratchpad", "dark dark", "dark", "system, the desktop dark");
        desktop_prefers("prefer-light");
        ok = ok && shows("scratchpad", "light light", "light", "system, the desktop light");
      }
      shell.request_exit(0);
    });
    return {};
  };
  int status = shell.run(std::move(hooks));
  if (checker.joinable()) checker.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(desktop_scheme) << "no org.gnome.desktop.interface schema with color-scheme here: "
                                 "following the desktop was not checked";
}

}  // namespace
}  // namespace corvane::platform
