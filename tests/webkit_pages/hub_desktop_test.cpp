// The built-in front end in WebKitGTK, as users run it: the hub and scratchpad
// pages load from the embedded files under the application's policy, the hub's
// page subscribes through the shell, reads its onboarding record and its first
// dictation snapshot with command calls and shows its sections, a navigation
// intent from the core opens the settings dialog over it, the shell's updater
// offers a newer version (the update button) and a "Check for Updates…" intent
// shows it in the update dialog, and each window's picture is saved to
// build/screenshots/. Run directly it has no display and is
// skipped; the CTest entry webkit_pages_hub_desktop_xvfb runs it in a private X
// server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/desktop_harness.hpp"
#include "../support/frontend_shell.hpp"
#include "base/mutex.hpp"
#include "lib/app_config.hpp"
#include "lib/frontend_assets.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/sim/sim_updater.hpp"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

TEST(FrontendDesktop, HubLoadsFromTheEmbeddedFilesAndAnswersASnapshotRoundTrip) {
  if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
  auto app_config = lib::build_app_config(lib::frontend_assets());
  ASSERT_TRUE(app_config) << app_config.error();

  GtkShellConfig config = testing::frontend_shell_config(*app_config, "hub_desktop_test");
  auto updater = std::make_shared<SimUpdater>();
  updater->set_check_answer(std::optional<UpdateOffer>(
      UpdateOffer{"0.3.0", "", "", "https://releases.invalid/p.tar.gz", "", std::nullopt}));
  config.updater = updater;
  GtkShell shell(config);

  const std::filesystem::path screenshots =
      std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(screenshots);

  const auto answers = testing::settled_hub_answers();
  Mutex mutex;
  std::vector<std::pair<std::string, std::string>> calls;  // window, command
  shell.set_command_handler(
      [&](std::string_view label, std::string_view command, std::string_view, ReplyHandle reply) {
        {
          MutexLock lock(mutex);
          calls.emplace_back(label, command);
        }
        auto answer = answers.find(command);
        if (answer == answers.end()) return false;
        reply->succeed(answer->second);
        return true;
      });

  testing::PageProbe probe(shell);

  std::string failure;
  std::thread checker;
  RunHooks hooks;
  hooks.setup = [&]() -> expected<void, std::string> {
    for (const char* label : {"hub", "scratchpad"}) {
      if (auto made = shell.create_window(testing::page_window(label)); !made) {
        return unexpected(made.error().message);
      }
    }
    checker = std::thread([&] {
      // Each page shows what it should, within a deadline; the last text seen
      // says what failed.
      struct Expectation {
        std::string label;
        std::string shows;
        std::string picture;
        std::string intent;  // a navigation intent sent to the page first, when
                             // not empty
      };
      for (const Expectation& want : {
               Expectation{"hub", "Snippets", "hub", ""},
               Expectation{"hub", "Shortcut behavior", "hub-settings",
                           R"({"destination":"settings","editor":null})"},
               Expectation{"hub", "Corvane 0.3.0 is available.", "hub-update",
                           R"({"destination":"updates","editor":null})"},
               Expectation{"scratchpad", "Saved on this device", "scratchpad", ""},
           }) {
        // The page subscribes to intents with a round trip of its own, which may end after it
        // first shows its sections: an intent sent before then is heard by nobody, so it goes
        // again every two seconds until the page shows what it opens.
        auto sent = Clock::time_point{};
        std::string last;
        bool seen = testing::eventually(
            [&] {
              if (!want.intent.empty() && Clock::now() - sent >= std::chrono::seconds(2)) {
                sent = Clock::now();
                shell.post([&shell, intent = want.intent] {
                  (void)shell.emit_to("hub", "navigation://intent", intent);
                });
              }
              last = probe.text_of(want.label).value_or("(no text)");
              return last.find(want.shows) != std::string::npos;
            },
            testing::kPageDeadline);
        if (!seen) {
          failure = "the " + want.label + " page never showed \"" + want.shows + "\" (" +
                    probe
                        .evaluate(want.label,
                                  "innerWidth + 'x' + innerHeight + ' px, sidebar ' + "
                                  "document.querySelector('.hub-shell')?.dataset.sidebar")
                        .value_or("no answer") +
                    "); last: " + last;
          break;
        }
        if (!probe.snapshot(want.label,
                            screenshots / ("frontend-desktop-" + want.picture + ".png"))) {
          failure = "no picture of the " + want.picture + " page";
          break;
        }
      }
      shell.request_exit(0);
    });
    return {};
  };
  int status = shell.run(std::move(hooks));
  if (checker.joinable()) checker.join();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(failure, "");
  // The windows carry the configuration's icon.
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_EQ(g_list_length(icons), 1u);
  EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(GDK_PIXBUF(icons->data)), 32);
  g_list_free(icons);
  MutexLock lock(mutex);
  // The hub read its onboarding record and its snapshot once; the scratchpad
  // asked the core only for its own commands, and the shell kept its own
  // commands (the event subscription) to itself.
  for (const char* once : {"get_onboarding", "get_snapshot"}) {
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         std::make_pair(std::string("hub"), std::string(once))),
              1)
        << once;
  }
  for (const auto& [label, command] : calls) {
    EXPECT_FALSE(command.starts_with("shell:")) << command;
    if (label == "scratchpad") {
      EXPECT_NE(command.find("scratchpad"), std::string::npos) << command;
    }
  }
  EXPECT_GT(std::filesystem::file_size(screenshots / "frontend-desktop-hub.png"), 1000u);
  EXPECT_GT(std::filesystem::file_size(screenshots / "frontend-desktop-hub-settings.png"), 1000u);
  EXPECT_GT(std::filesystem::file_size(screenshots / "frontend-desktop-hub-update.png"), 1000u);
  // The page's checks reached the updater through the shell: the one at start and the visible
  // one (a focus may add another).
  EXPECT_GE(updater->checks(), 2);
}

}  // namespace
}  // namespace corvane::platform
