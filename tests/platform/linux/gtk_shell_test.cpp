// The GTK shell with real windows, web views and pages. Run directly it has no display and is
// skipped: it runs where CORVANE_EXPECT_DISPLAY is set, as the CTest entry
// platform_linux_gtk_shell_test_xvfb sets it in a private X server.
#include "platform/linux/gtk_shell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"
#include "../../support/shared_run.hpp"
#include "base/json_reader.hpp"
#include "base/mutex.hpp"
#include "lib/app_identity.hpp"
#include "lib/bundle_icons.hpp"
#include "platform/linux/program_paths.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/page_assets.hpp"

namespace corvane::platform {
namespace {

using nlohmann::json;

// Everything the pages reported, keyed by command, each with the window it came from.
struct Reports {
  Mutex mutex;
  std::multimap<std::string, std::pair<std::string, json>> calls GUARDED_BY(mutex);
  std::vector<std::string> page_resets GUARDED_BY(mutex);
  std::vector<std::string> menu_clicks GUARDED_BY(mutex);
  std::vector<std::vector<std::string>> second_launches GUARDED_BY(mutex);
  int exit_requests GUARDED_BY(mutex) = 0;
  bool exit_seen GUARDED_BY(mutex) = false;
  bool snapshot_written GUARDED_BY(mutex) = false;

  std::vector<std::pair<std::string, json>> of(const std::string& command) {
    MutexLock lock(mutex);
    std::vector<std::pair<std::string, json>> out;
    auto [begin, end] = calls.equal_range(command);
    for (auto it = begin; it != end; ++it) out.push_back(it->second);
    return out;
  }
};

GtkWindow* toplevel_titled(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = all; it; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    const char* own = gtk_window_get_title(window);
    if (own && std::string(own) == title) found = window;
  }
  g_list_free(all);
  return found;
}

WindowOptions test_window(const std::string& label) {
  WindowOptions options;
  options.label = label;
  options.page = "index.html?surface=" + label;
  options.title = "Test " + label;
  options.width = 900;
  options.height = 640;
  options.visible = true;
  return options;
}

// One run of the shell with two windows, a menu, a tray and a second launch, from setup to exit;
// what it delivered is kept for the tests, one behaviour each (testing::SharedRunTest).
struct ShellRun {
  GtkShell shell;
  Reports reports;
  const std::string snapshot = std::string(CORVANE_BINARY_DIR) + "/shell-desktop.png";
  // The payload crosses as an argument, so quotes, backslashes and markup arrive unchanged.
  const std::string payload = R"({"text":"quote \" backslash \\ </script> caf\u00e9 ✓","n":7})";
  int status = -1;
  // What the run's own calls answered.
  bool emitted_to_all = false, emitted_to_scratchpad = false, terminated = false;
  bool snapshot_started = false, answered_after_loop = false, late_reply_kept = false;
  std::optional<SingleInstance::Outcome> second_outcome;

  static GtkShellConfig config() {
    GtkShellConfig config;
    config.product_name = std::string(lib::kProductName);
    config.identifier = "sh.zarqo.velloth.test";
    config.scheme = std::string(lib::kPageScheme);
    config.content_security_policy = std::string(lib::kContentSecurityPolicy);
    config.assets = directory_page_assets(std::filesystem::path(CORVANE_FIXTURES_DIR) / "shell");
    config.permissions = ShellPermissions({{"events", {"event.listen"}, {"hub", "scratchpad"}},
                                           {"updater", {"updater.check"}, {"hub"}}});
    config.args = {"gtk_shell_test"};
    return config;
  }
  ShellRun() : shell(config()) {}

  void run() {
    std::filesystem::remove(snapshot);
    // The events go out once both first pages listen, and the hub's web process is ended only
    // after the hub heard the event to all and tried to navigate away, so that a slow machine
    // cannot reorder the steps the checks below count on.
    Mutex order_mutex;
    std::set<std::string> ready_labels;
    bool events_sent = false, hub_heard = false, hub_stayed = false;
    std::atomic<bool> crashed_once{false};
    // Set once both first pages are up, so the shell's run (and its single-instance listener) is.
    std::atomic<bool> pages_up{false};
    // Two answers that come too late: one after the exit was asked for, one after the loop ended.
    // Neither reaches the page, and neither may leak what it carries.
    ReplyHandle answered_after_exit_request, answered_after_loop_handle;
    auto crash_hub_when_due = [&] {
      if (hub_heard && hub_stayed && !crashed_once.exchange(true)) {
        terminated = shell.terminate_web_process("hub").has_value();
      }
    };

    shell.set_command_handler([&](std::string_view label, std::string_view command,
                                  std::string_view args, ReplyHandle reply) {
      if (command == "no_such_command") return false;
      json parsed = json::parse(args);
      {
        MutexLock lock(reports.mutex);
        reports.calls.emplace(std::string(command), std::make_pair(std::string(label), parsed));
      }
      if (command == "fail_please") {
        reply->fail("\"busy\"");
        return true;
      }
      if (command == "event_seen" && !answered_after_loop_handle) {
        answered_after_loop_handle = reply;
      } else if (command == "event_seen" && !answered_after_exit_request) {
        answered_after_exit_request = reply;
      } else {
        reply->succeed(json{{"label", label}}.dump());
      }
      {
        MutexLock lock(order_mutex);
        if (command == "fixture_ready" && !events_sent) {
          ready_labels.emplace(label);
          if (ready_labels.size() == 2) {
            // Both pages listen now: one event for every window, one for the scratchpad alone.
            events_sent = true;
            pages_up = true;
            emitted_to_all = shell.emit_to_all("test://echo", payload).has_value();
            emitted_to_scratchpad =
                shell.emit_to("scratchpad", "test://echo", R"("only yours")").has_value();
          }
        }
        if (label == "hub" && command == "event_seen") hub_heard = true;
        if (label == "hub" && command == "still_here") hub_stayed = true;
        crash_hub_when_due();
      }
      if (command == "fixture_ready" && label == "hub" && crashed_once) {
        // The reloaded page is up again: take the picture and finish.
        std::thread([this, &answered_after_exit_request] {
          std::this_thread::sleep_for(std::chrono::milliseconds(700));
          // The second launch must have been delivered before the run ends.
          testing::eventually([this] {
            MutexLock lock(reports.mutex);
            return !reports.second_launches.empty();
          });
          shell.post([this, &answered_after_exit_request] {
            snapshot_started = shell
                                   .snapshot_png("hub", snapshot,
                                                 [&](bool written) {
                                                   {
                                                     MutexLock lock(reports.mutex);
                                                     reports.snapshot_written = written;
                                                   }
                                                   shell.request_exit(0);
                                                   if (answered_after_exit_request)
                                                     answered_after_exit_request->succeed("null");
                                                 })
                                   .has_value();
          });
        }).detach();
      }
      return true;
    });
    shell.add_menu_event_handler([&](std::string_view id) {
      MutexLock lock(reports.mutex);
      reports.menu_clicks.emplace_back(id);
    });
    shell.set_second_instance_handler([&](std::vector<std::string> args, std::string) {
      MutexLock lock(reports.mutex);
      reports.second_launches.push_back(std::move(args));
    });

    RunHooks hooks;
    hooks.setup = [&]() -> expected<void, std::string> {
      for (const char* label : {"hub", "scratchpad"}) {
        if (auto made = shell.create_window(test_window(label)); !made) {
          return unexpected(made.error().message);
        }
      }
      Menu menu = shell.default_menu_bar();
      auto& first = menu.items.front().items;
      first.insert(first.begin() + 2, MenuItem::action("app-settings", "Settings…", "CmdOrCtrl+,"));
      if (auto set = shell.set_app_menu(menu); !set) return unexpected(set.error().message);
      TrayOptions tray;
      tray.id = "corvane-test";
      tray.tooltip = "Corvane";
      tray.icon_png = std::string(lib::tray_icon_png());
      tray.menu.items = {MenuItem::action("quit", "Quit Corvane")};
      if (auto made = shell.create_tray(tray); !made) return unexpected(made.error().message);
      // The accelerator of "Settings…" reaches the menu handlers.
      GtkWindow* hub = toplevel_titled("Test hub");
      if (!hub) return unexpected(std::string("no hub toplevel"));
      gtk_accel_groups_activate(G_OBJECT(hub), GDK_KEY_comma, GDK_CONTROL_MASK);
      return {};
    };
    hooks.on_run_event = [&](RunEvent& event) {
      MutexLock lock(reports.mutex);
      if (event.kind == RunEvent::Kind::exit_requested) ++reports.exit_requests;
      if (event.kind == RunEvent::Kind::exit) reports.exit_seen = true;
      if (event.kind == RunEvent::Kind::window &&
          event.window.kind == WindowEvent::Kind::page_reset) {
        reports.page_resets.push_back(event.window.label);
      }
    };

    // A second launch while the shell runs reaches the second-instance handler.
    std::jthread second([this, &pages_up](std::stop_token stop) {
      while (!pages_up && !stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (stop.stop_requested()) return;
      auto socket = *xdg_runtime_dir() / "sh.zarqo.velloth.test" / "instance";
      second_outcome = SingleInstance::acquire(socket, {"again", "--flag"}, "/", {}).outcome;
    });
    // Nothing may hang the test for ever.
    std::jthread watchdog([this](std::stop_token stop) {
      for (int i = 0; i < 900 && !stop.stop_requested(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!stop.stop_requested()) shell.request_exit(3);
    });

    status = shell.run(hooks);
    watchdog.request_stop();
    second.request_stop();
    second.join();
    late_reply_kept = static_cast<bool>(answered_after_loop_handle);
    if (late_reply_kept) {
      std::thread([&] {
        answered_after_loop = answered_after_loop_handle->succeed("null");
      }).join();
    }
  }
};

class GtkShellTest : public testing::SharedRunTest<ShellRun> {
 protected:
  static Reports& reports() { return run_->reports; }
};

TEST_F(GtkShellTest, TheRunEndsOnceWhenAskedAndLateAnswersReachNoPage) {
  EXPECT_EQ(run_->status, 0) << "the watchdog ended the run";
  {
    MutexLock lock(reports().mutex);
    EXPECT_TRUE(reports().exit_seen);
    EXPECT_EQ(reports().exit_requests, 1);
  }
  ASSERT_TRUE(run_->late_reply_kept);
  EXPECT_TRUE(run_->answered_after_loop);
}

TEST_F(GtkShellTest, EachCallKnowsItsWindowAndThePolicyRefusesInlineScripts) {
  // Each call knows its window from the web view that delivered it.
  auto ready = reports().of("fixture_ready");
  ASSERT_GE(ready.size(), 3u);  // hub, scratchpad, and the hub again after its crash
  for (const auto& [label, args] : ready) {
    EXPECT_EQ(args["surface"], label);
    EXPECT_EQ(args["inlineScriptRan"], false) << "the policy must refuse inline scripts";
  }
}

TEST_F(GtkShellTest, RefusedUnknownAndUngrantedCommandsFailInThePage) {
  auto failures = reports().of("failures_seen");
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures.front().second["refused"], "busy");
  EXPECT_EQ(failures.front().second["unknown"], "Command no_such_command not found");
  // Granted to both windows; the updater to the hub alone (this shell has none to run, as a
  // build without an update source: it says so); exit to nobody. None of them reached the
  // command handler.
  for (const auto& [label, failed] : failures) {
    EXPECT_EQ(failed["listen"], "resolved") << label;
    EXPECT_EQ(failed["updater"],
              label == "hub" ? "not_set_up"
                             : "Command shell:updater.check not allowed for window " + label)
        << label;
    EXPECT_EQ(failed["exit"], "Command shell:process.exit not allowed for window " + label)
        << label;
  }
  EXPECT_TRUE(reports().of("shell:updater.check").empty());
}

TEST_F(GtkShellTest, AnEventReachesEveryWindowOrOnlyTheOneAddressed) {
  EXPECT_TRUE(run_->emitted_to_all);
  EXPECT_TRUE(run_->emitted_to_scratchpad);
  // Both pages heard the event to all; only the scratchpad heard the one addressed to it.
  auto seen = reports().of("event_seen");
  int to_all = 0, to_scratchpad = 0;
  for (const auto& [label, args] : seen) {
    if (args["target"].is_null()) {
      ++to_all;
      EXPECT_EQ(args["payload"], json::parse(run_->payload));
    } else {
      ++to_scratchpad;
      EXPECT_EQ(label, "scratchpad");
      EXPECT_EQ(args["target"], "scratchpad");
      EXPECT_EQ(args["payload"], "only yours");
    }
  }
  EXPECT_EQ(to_all, 2);
  EXPECT_EQ(to_scratchpad, 1);
}

TEST_F(GtkShellTest, PagesCannotFetchOpenWindowsOrGainPermissions) {
  auto checks = reports().of("page_checks");
  ASSERT_FALSE(checks.empty());
  for (const auto& [label, args] : checks) {
    EXPECT_EQ(args["fetched"], "blocked") << label;
    EXPECT_NE(args["violations"].dump().find("connect-src"), std::string::npos) << label;
    EXPECT_EQ(args["opened"], false) << label;
    EXPECT_NE(args["permission"], "granted") << label;
  }
}

TEST_F(GtkShellTest, NavigationToAnotherOriginIsRefused) {
  // The page stayed on the application's scheme.
  auto stayed = reports().of("still_here");
  ASSERT_FALSE(stayed.empty());
  for (const auto& [label, args] : stayed) {
    EXPECT_EQ(args["href"].get<std::string>().rfind("corvane://localhost/index.html", 0), 0u);
  }
}

TEST_F(GtkShellTest, AnEndedWebProcessResetsItsPage) {
  EXPECT_TRUE(run_->terminated);
  MutexLock lock(reports().mutex);
  EXPECT_NE(std::find(reports().page_resets.begin(), reports().page_resets.end(), "hub"),
            reports().page_resets.end());
}

TEST_F(GtkShellTest, AMenuAcceleratorReachesTheMenuHandlers) {
  MutexLock lock(reports().mutex);
  EXPECT_EQ(reports().menu_clicks, std::vector<std::string>{"app-settings"});
}

TEST_F(GtkShellTest, ASecondLaunchReachesTheRunningShell) {
  EXPECT_EQ(run_->second_outcome, SingleInstance::Outcome::notified);
  MutexLock lock(reports().mutex);
  ASSERT_EQ(reports().second_launches.size(), 1u);
  EXPECT_EQ(reports().second_launches[0], (std::vector<std::string>{"again", "--flag"}));
}

TEST_F(GtkShellTest, AWindowsPictureIsWritten) {
  EXPECT_TRUE(run_->snapshot_started);
  {
    MutexLock lock(reports().mutex);
    EXPECT_TRUE(reports().snapshot_written);
  }
  EXPECT_GT(std::filesystem::file_size(run_->snapshot), 1000u);
}

}  // namespace
}  // namespace corvane::platform
