// The simulated shell and the parts it shares with the GTK shell: how calls, exit requests,
// window events and menu clicks reach the application's handlers, the reply's single answer,
// and the main-thread adapter of the native layer.
#include "platform/sim/sim_shell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"
#include "base/mutex.hpp"
#include "platform/linux/timer_background_queue.hpp"
#include "platform/shell_commands.hpp"
#include "platform/shell_main_thread.hpp"

namespace corvane::platform::sim {
namespace {

using namespace std::chrono_literals;

// Gives the run a setup hook that makes the window "hub", which the tests then call commands on or
// close. The hook holds the shell by reference, so the shell must outlive the run. Without
// on_event, no run event handler is set.
RunHooks with_window(SimShell& shell, std::function<void(RunEvent&)> on_event = {}) {
  RunHooks hooks;
  hooks.setup = [&shell]() -> expected<void, std::string> {
    WindowOptions options;
    options.label = "hub";
    // Window creation works only on the main thread, which is why it is done in the setup hook. A
    // failure's message becomes the setup's error and ends the run.
    if (auto made = shell.create_window(options); !made) return unexpected(made.error().message);
    return {};
  };
  hooks.on_run_event = std::move(on_event);
  return hooks;
}

TEST(Reply, TheFirstAnswerWinsFromAnyThreadAndAnUnansweredCallFails) {
  std::vector<std::pair<bool, std::string>> answers;
  // Reply calls deliver on whichever thread answers, so the list needs a lock while the other
  // thread may be running.
  Mutex mutex;
  auto deliver = [&](bool ok, std::string json) {
    MutexLock lock(mutex);
    answers.emplace_back(ok, std::move(json));
  };
  {
    auto reply = std::make_shared<Reply>(deliver);
    std::thread other([reply] { EXPECT_TRUE(reply->succeed("42")); });
    // Joining first settles the order: "42" is in before fail() is tried, which therefore returns
    // false.
    other.join();
    EXPECT_FALSE(reply->fail("\"busy\""));
    EXPECT_TRUE(reply->answered());
  }
  { auto forgotten = std::make_shared<Reply>(deliver); }
  // There is one answer for each Reply: the late "busy" never reached deliver, and the second
  // Reply, dropped unanswered at the end of its block, delivered the failure itself.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::make_pair(true, std::string("42")));
  EXPECT_EQ(answers[1], std::make_pair(false, std::string("\"command ended without an answer\"")));
}

TEST(SimShell, CallsReachTheHandlerWithTheirWindowAndUnknownOnesAreRejected) {
  SimShell shell;
  std::string seen_label, seen_args;
  shell.set_command_handler([&](std::string_view label, std::string_view command,
                                std::string_view args, ReplyHandle reply) {
    // Returning false leaves the call unclaimed, and the shell then answers it with its "not
    // found" error. Returning true promises an answer through reply, which may come after the
    // handler has returned.
    if (command != "ping") return false;
    // Both values are stored before the answering thread starts, so they are complete once wait()
    // returns with the answer.
    seen_label = label;
    seen_args = args;
    // Answered later, from another thread.
    std::thread([reply] { reply->succeed("\"pong\""); }).detach();
    return true;
  });
  shell.start(with_window(shell));
  auto answer = shell.invoke_as("hub", "ping", R"({"a":1})")->wait();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->json, "\"pong\"");
  EXPECT_EQ(seen_label, "hub");
  EXPECT_EQ(seen_args, R"({"a":1})");

  // Command names are compared with their letter case, so the handler does not claim "Ping".
  auto unknown = shell.invoke_as("hub", "Ping")->wait();
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->ok);
  EXPECT_EQ(unknown->json, "\"Command Ping not found\"");
  EXPECT_TRUE(shell.request_exit(0));
  EXPECT_EQ(shell.wait_for_run(), 0);
}

// The shell's own commands run from the shell's table, as the desktop shell's do, and only where
// the options grant them: none reaches the application's handler.
TEST(SimShell, RunsItsOwnCommandsFromTheTableWhereGranted) {
  SimShellOptions options;
  // Each group is granted to the windows listed with it; "resources" is left out, so its commands
  // are refused below.
  options.permissions = grant_shell_command_groups(
      {{"events", {"hub"}}, {"windows", {"hub"}}, {"updater", {"hub"}}, {"process", {"hub"}}});
  SimShell shell(options);
  std::vector<std::string> handled;
  // Would record and accept whatever reached it, so a shell command that slipped through would
  // show up in handled and, if it should fail, in its answer too.
  shell.set_command_handler(
      [&](std::string_view, std::string_view command, std::string_view, ReplyHandle reply) {
        handled.emplace_back(command);
        reply->succeed("null");
        return true;
      });
  shell.start(with_window(shell));
  struct Case {
    const char* command;
    bool ok;
    std::string json;
  };
  // The failures are of two kinds: updater.check is granted but "not available" in this shell,
  // while an ungranted group and an unknown command of a granted group both end in "not allowed".
  const Case cases[] = {
      {"shell:event.listen", true, "null"},
      {"shell:event.unlisten", true, "null"},
      {"shell:window.start_dragging", true, "null"},
      {"shell:updater.check", false, R"("Command shell:updater.check is not available")"},
      // A command of a group that is not granted.
      {"shell:resources.close", false,
       R"("Command shell:resources.close not allowed for window hub")"},
      // Not a command of the shell, although its group is granted.
      {"shell:event.emit", false, R"("Command shell:event.emit not allowed for window hub")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = shell.invoke_as("hub", c.command)->wait();
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->json, c.json);
  }
  EXPECT_EQ(shell.window("hub")->drags, 1);
  EXPECT_TRUE(handled.empty());
  EXPECT_FALSE(shell.ending());

  // Kept out of the table because it ends the run: the call is still answered, then the loop exits
  // with status 0 and the ending is recorded as a restart.
  auto restart = shell.invoke_as("hub", "shell:process.restart")->wait();
  ASSERT_TRUE(restart);
  EXPECT_TRUE(restart->ok);
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::restarted_after_exit);
}

TEST(SimShell, AnExitRequestHeldBackKeepsTheLoopAndOneLetThroughEndsIt) {
  SimShell shell;
  std::vector<std::string> seen;
  // Counts the requests still to be held back: the first finds 1 and is prevented, the second
  // finds 0 and goes through.
  int hold = 1;
  shell.start(with_window(shell, [&](RunEvent& event) {
    if (event.kind == RunEvent::Kind::exit_requested) {
      seen.push_back("requested " + std::to_string(event.exit_code.value_or(-1)));
      if (hold-- > 0) event.prevent_exit();
    }
    if (event.kind == RunEvent::Kind::exit) seen.push_back("exit");
  }));
  // True means that the request reached the loop, not that the run will end; this one is held
  // back.
  EXPECT_TRUE(shell.request_exit(5));
  // The request is handled on the loop, so the test waits for that before it checks that no ending
  // was recorded.
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending());
  EXPECT_TRUE(shell.request_exit(7));
  EXPECT_EQ(shell.wait_for_run(), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"requested 5", "requested 7", "exit"}));
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::exited);
  // Nothing reaches the loop any more.
  EXPECT_FALSE(shell.post([] {}));
  EXPECT_FALSE(shell.request_exit(0));
  EXPECT_FALSE(shell.emit_to_all("x://y", "null"));
}

TEST(SimShell, ARestartAskedForAfterTheLoopIsRecordedWhenTheExitProceeds) {
  SimShell shell;
  shell.start(with_window(shell));
  // Only marks the run for a restart; the loop goes on until the exit request below is let
  // through.
  shell.restart_after_exit();
  // The largest 32-bit int comes back whole, not cut down to the eight bits of a process status.
  EXPECT_TRUE(shell.request_exit(2147483647));
  EXPECT_EQ(shell.wait_for_run(), 2147483647);
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::restarted_after_exit);
}

TEST(SimShell, TheSetupHooksErrorEndsTheRunWithoutAnExitEvent) {
  SimShell shell;
  bool exit_seen = false;
  RunHooks hooks;
  hooks.setup = []() -> expected<void, std::string> { return unexpected(std::string("no")); };
  // The |= keeps the flag set once an exit event was seen, whatever events follow it.
  hooks.on_run_event = [&](RunEvent& event) { exit_seen |= event.kind == RunEvent::Kind::exit; };
  shell.start(hooks);
  EXPECT_EQ(shell.wait_for_run(), kSetupFailedStatus);
  EXPECT_FALSE(exit_seen);
}

TEST(SimShell, AWindowStaysWhenItsCloseIsPreventedAndTheLastOneGoneAsksToExit) {
  SimShell shell;
  std::vector<WindowEvent::Kind> run_saw;
  bool prevent = true;
  std::optional<int> asked;
  shell.start(with_window(shell, [&](RunEvent& event) {
    if (event.kind == RunEvent::Kind::window) run_saw.push_back(event.window.kind);
    if (event.kind == RunEvent::Kind::exit_requested) {
      // The -1 stands for a request without a code, which tells the closing of the last window
      // from a call to request_exit().
      asked = event.exit_code.value_or(-1);
      // Held back so that the loop is still running for the checks after the window has gone.
      event.prevent_exit();
    }
  }));
  // The handler is set in a turn of the main loop, and the test goes on only if that turn was run.
  ASSERT_TRUE(shell.on_main([&] {
    EXPECT_TRUE(shell.set_window_event_handler("hub", [&](WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::close_requested && prevent) event.prevent_close();
    }));
  }));
  shell.request_close("hub");
  ASSERT_TRUE(shell.settle());
  EXPECT_TRUE(shell.has_window("hub"));
  // Changed only after settle(), when the first close has been handled; otherwise that close might
  // already see false.
  prevent = false;
  shell.request_close("hub");
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.has_window("hub"));
  // The run's handler is told of a close request even when the window's own handler prevents it,
  // hence two requests but one destroyed event, from the second close.
  EXPECT_EQ(run_saw, (std::vector<WindowEvent::Kind>{WindowEvent::Kind::close_requested,
                                                     WindowEvent::Kind::close_requested,
                                                     WindowEvent::Kind::destroyed}));
  EXPECT_EQ(asked, -1);  // no code: the last window went
}

TEST(SimShell, FocusMovesBetweenWindowsAndEventsKeepTheirOrderPerWindow) {
  SimShell shell;
  std::vector<std::string> focus_log;
  RunHooks hooks;
  hooks.setup = [&shell]() -> expected<void, std::string> {
    for (const char* label : {"hub", "scratchpad"}) {
      WindowOptions options;
      options.label = label;
      if (auto made = shell.create_window(options); !made) return unexpected(made.error().message);
    }
    return {};
  };
  hooks.on_run_event = [&](RunEvent& event) {
    if (event.kind != RunEvent::Kind::window) return;
    if (event.window.kind == WindowEvent::Kind::focused)
      focus_log.push_back("+" + event.window.label);
    if (event.window.kind == WindowEvent::Kind::unfocused)
      focus_log.push_back("-" + event.window.label);
  };
  shell.start(hooks);
  ASSERT_TRUE(shell.settle());
  // The test's thread is not the loop's, so creation fails here although the same call worked in
  // the setup hook.
  EXPECT_FALSE(shell.create_window(WindowOptions{})) << "off the main thread";
  EXPECT_TRUE(shell.focus("hub"));
  EXPECT_TRUE(shell.focus("scratchpad"));
  EXPECT_FALSE(shell.focus("nowhere"));
  ASSERT_TRUE(shell.settle());
  // The window losing focus is reported before the one gaining it. Creating the windows logged no
  // focus, and the unknown label changed nothing.
  EXPECT_EQ(focus_log, (std::vector<std::string>{"+hub", "-hub", "+scratchpad"}));
  ASSERT_TRUE(shell.on_main([&] {
    EXPECT_EQ(shell.window_focused("scratchpad").value(), true);
    EXPECT_FALSE(shell.window_focused("nowhere"));
  }));

  // Sent to every window, so hub and scratchpad each get the five values in the order sent.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(shell.emit_to_all("n://all", std::to_string(i)));
  ASSERT_TRUE(shell.emit_to("scratchpad", "n://one", "\"x\""));
  EXPECT_FALSE(shell.emit_to("nowhere", "n://one", "null"));
  // Still five events: the one addressed to scratchpad is not in hub's list, but is the last in
  // scratchpad's.
  auto hub = shell.events("hub");
  ASSERT_EQ(hub.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hub[i], (SimEmitted{"n://all", std::to_string(i)}));
  EXPECT_EQ(shell.events("scratchpad").back(), (SimEmitted{"n://one", "\"x\""}));
}

TEST(SimShell, EveryMenuHandlerSeesEveryClickOfEitherMenu) {
  SimShell shell;
  std::vector<std::string> first, second;
  shell.add_menu_event_handler([&](std::string_view id) { first.emplace_back(id); });
  shell.add_menu_event_handler([&](std::string_view id) { second.emplace_back(id); });
  RunHooks hooks;
  hooks.setup = [&shell]() -> expected<void, std::string> {
    // Starts from the shell's default bar and adds an item to its first menu, so the test relies
    // on that bar having at least one menu.
    Menu app = shell.default_menu_bar();
    app.items[0].items.push_back(MenuItem::action("app-item", "App item"));
    if (auto set = shell.set_app_menu(app); !set) return unexpected(set.error().message);
    TrayOptions tray;
    tray.id = "t";
    // The explicit length is needed because the bytes contain nulls, at which a plain literal
    // would end. They hold only a header, for an image of 1 by 1.
    tray.icon_png =
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 29);
    tray.menu.items = {MenuItem::action("tray-item", "Tray item")};
    if (auto made = shell.create_tray(tray); !made) return unexpected(made.error().message);
    // Here success is the error: a second tray with the same id has to be refused, and if it is
    // not, the setup fails and settle() below returns false.
    if (shell.create_tray(tray)) return unexpected(std::string("a second tray with the same id"));
    return {};
  };
  shell.start(hooks);
  ASSERT_TRUE(shell.settle()) << "the setup failed";
  // One lookup covers both menus; it returns false for an id that is in neither, and no handler is
  // called then.
  EXPECT_TRUE(shell.click_menu("app-item"));
  EXPECT_TRUE(shell.click_menu("tray-item"));
  EXPECT_FALSE(shell.click_menu("missing"));
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(first, (std::vector<std::string>{"app-item", "tray-item"}));
  EXPECT_EQ(second, first);
}

TEST(ShellMainThread, RunsWorkOnTheLoopAndCancelledTimersNever) {
  SimShell shell;
  TimerBackgroundQueue delays;
  // Holds on to the loop and the delay queue, and is declared after both so that it is destroyed
  // before them.
  ShellMainThread main(shell, delays);
  // No hooks are needed: the loop runs without a window.
  shell.start(RunHooks{});
  std::atomic<bool> on_loop{false};
  // Blocks until the work has run on the loop, so on_loop can be read straight after.
  main.run_and_wait([&] { on_loop = shell.is_main_thread(); });
  EXPECT_TRUE(on_loop);
  EXPECT_FALSE(main.is_current());

  // The cancelled timer is started and cancelled in one turn of the loop, so that it cannot fire
  // first however slow the machine; it is due before the other, and the delays run in the order
  // of their times, so once the other fired the cancelled one had its turn.
  std::atomic<int> fired{0};
  ASSERT_TRUE(shell.on_main([&] {
    // Adds 100 where the other timer adds 1, so the sum tells which ran: 1 means the second alone,
    // 100 or 101 would mean that the cancelled one fired.
    main.cancel_timer(main.start_timer(10ms, [&] { fired += 100; }));
    main.start_timer(20ms, [&] { fired += 1; });
  }));
  ASSERT_TRUE(corvane::testing::eventually([&] { return fired != 0; })) << "the timer never fired";
  // Lets work already waiting on the loop finish, so that a late callback would still be counted.
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(fired, 1);

  // After the loop, work is dropped and a waiting caller is let go.
  EXPECT_TRUE(shell.request_exit(0));
  // Checks that the run ended at all, not its status: the result holds a value, and that value is
  // 0.
  ASSERT_TRUE(shell.wait_for_run());
  bool ran = false;
  // Returning at all is half of the check: the loop is gone, so a caller that waited for the work
  // to run would hang here.
  main.run_and_wait([&] { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace corvane::platform::sim
