// Calls and events through the simulated application shell: the shell's windows, its main
// thread and its IPC, with the command table and the event emitter behind them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bindings_world.hpp"
#include "editor_insertion/editor_replies.hpp"
#include "events/emitter.hpp"
#include "oneshot.hpp"
#include "platform/shell_window_events.hpp"

namespace corvane::bindings::testing {
namespace {

// Drives commands through a simulated shell of its own. SetUp starts the run and opens two
// windows, invoke sends a command as one of them, and TearDown ends the run before the members it
// uses are destroyed.
class ShellCalls : public BindingsWorld {
 protected:
  void SetUp() override {
    add_repository();
    services.manage(host.editor_replies());
    sim_shell.set_command_handler(command_handler(shell_app));
    RunHooks run_hooks;
    run_hooks.setup = [this]() -> expected<void, std::string> {
      for (const char* label : {"hub", "scratchpad"}) {
        platform::WindowOptions options;
        options.label = label;
        if (auto made = sim_shell.create_window(options); !made) {
          return unexpected(made.error().message);
        }
      }
      return {};
    };
    sim_shell.start(std::move(run_hooks));
    // A fatal failure here makes gtest skip the test body, so no command is sent to a shell that
    // never settled.
    ASSERT_TRUE(sim_shell.settle());
  }
  void TearDown() override {
    sim_shell.request_exit(0);
    sim_shell.wait_for_run();
  }

  // Waits up to 30 seconds. A timeout is recorded as a failure and gives back a default answer, so
  // the caller's comparison runs without reading an empty optional.
  SimAnswer invoke(std::string_view label, std::string_view command, std::string_view args = "{}") {
    auto answer = sim_shell.invoke_as(label, command, args)->wait(30s);
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(SimAnswer{});
  }

  using RunHooks = platform::RunHooks;
  // A run of its own over the shell these tests drive.
  platform::sim::SimPlatform sim = platform::sim::make_platform();
  // This reference and the next point into sim, and the members below are built from them in turn.
  // Members are initialised in declaration order, so sim has to stay first.
  platform::Platform& shell_platform = sim.platform;
  platform::sim::SimShell& sim_shell = *sim.shell;
  platform::ShellWindowEvents window_events{sim_shell};
  events::EventEmitter shell_events{window_events, services};
  app_context::AppHandle shell_app{services, runtime, shell_events, host, hooks, shell_platform};
};

TEST_F(ShellCalls, CommandsAnswerThroughTheShellAndEventsReachItsWindows) {
  EXPECT_EQ(invoke("hub", "search_history", R"({"query":"","limit":5,"offset":0})"), ok("[]"));
  EXPECT_EQ(invoke("hub", "get_snapshots"), error(R"("Command get_snapshots not found")"));
  EXPECT_EQ(invoke("scratchpad", "delete_all_dictations"), ok("null"));
  // Lets the shell finish what the commands set off before the windows' events are read.
  ASSERT_TRUE(sim_shell.settle());
  for (const char* label : {"hub", "scratchpad"}) {
    auto delivered = sim_shell.events(label);
    // One event per window means the search and the unknown command sent none. The assertion also
    // guards the indexing below.
    ASSERT_EQ(delivered.size(), 1u) << label;
    EXPECT_EQ(delivered[0].event, "history://changed");
    EXPECT_EQ(delivered[0].payload_json, "null");
  }
}

TEST_F(ShellCalls, TheCallersWindowIsTheOneTheShellDeliveredItFrom) {
  auto [sender, receiver] = oneshot::channel<bool>();
  **host.editor_replies()->pending.lock() =
      editor_insertion::PendingEditorReply{std::move(sender), "scratchpad", "req-7"};
  // The arguments claim the scratchpad, yet the call came from the hub and is refused. The pending
  // reply survives, or the next call could not succeed.
  EXPECT_EQ(invoke("hub", "reply_editor_dictation",
                   R"({"requestId":"req-7","accepted":true,"window":"scratchpad"})"),
            error(R"("insertion_failed")"));
  EXPECT_EQ(
      invoke("scratchpad", "reply_editor_dictation", R"({"requestId":"req-7","accepted":false})"),
      ok("null"));
  // The deadline is the present moment, so the answer must already have been sent.
  auto answer = receiver.receive_until(world.clock, world.clock.now());
  ASSERT_TRUE(answer.has_value());
  // False is the scratchpad's answer; the hub's refused call carried true.
  EXPECT_FALSE(*answer);
}

}  // namespace
}  // namespace corvane::bindings::testing
