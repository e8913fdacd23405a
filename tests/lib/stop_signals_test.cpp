// SIGINT and SIGTERM as a quit through the shell, and the handlers put back afterwards.
#include "lib/stop_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/sim/sim_shell.hpp"

namespace corvane::lib {
namespace {

using platform::sim::SimEnding;

TEST(StopSignals, EitherSignalAsksForTheExitAndTheOldHandlersComeBack) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    platform::sim::SimShell shell;
    int exit_requests = 0;
    platform::RunHooks hooks;
    hooks.on_run_event = [&](platform::RunEvent& event) {
      if (event.kind == platform::RunEvent::Kind::exit_requested) ++exit_requests;
    };
    {
      // The block bounds the lifetime of stop: its destructor puts the earlier handlers back, so
      // they can be read only after the closing brace.
      StopSignals stop(shell);
      shell.start(std::move(hooks));
      ASSERT_TRUE(shell.settle());
      // Raised only once the shell has settled, so the request meets a started loop.
      ASSERT_EQ(::raise(signal_number), 0);
      EXPECT_EQ(shell.wait_for_run(), 0);
    }
    ASSERT_TRUE(shell.ending());
    EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::exited);
    EXPECT_EQ(exit_requests, 1);

    // A null new action makes sigaction report the current handler without changing it; SIG_DFL is
    // what was set before the block.
    struct sigaction now {};
    ASSERT_EQ(::sigaction(signal_number, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

}  // namespace
}  // namespace corvane::lib
