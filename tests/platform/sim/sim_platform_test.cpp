// The simulated run's platform: once installed, a dictation goes into the text field of the
// simulated application in front, through the native insertion engine's clipboard paste, on the
// platform's own virtual clock.
#include "platform/sim/sim_platform.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "../../support/fake_insertion_host.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "editor_insertion/router.hpp"
#include "platform/platform.hpp"

namespace corvane {
namespace {

using editor_insertion::InsertionMethod;
using editor_insertion::InsertionStatus;

TEST(SimulatedPlatform, InsertsIntoTheSimulatedFieldInFront) {
  platform::sim::SimPlatformOptions options;
  options.text_field_in_front = true;
  platform::Platform run_platform = platform::sim::make_platform(std::move(options)).platform;
  // The installed value's members own what they refer to: the value made works on without the
  // one it was copied from.
  auto clock = run_platform.clock;
  platform::install_platform(std::exchange(run_platform, {}));
  {
    testing::FakeInsertionHost host(*clock);
    editor_insertion::InsertionContext context(host, host.editor_replies());
    auto outcome = editor_insertion::insert_dictated_text(context, "hello simulated", std::nullopt);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, InsertionStatus::inserted);
    EXPECT_EQ(outcome->method, InsertionMethod::clipboard_paste);
    ASSERT_TRUE(outcome->source_app);
    EXPECT_EQ(outcome->source_app->name, "Simulated Notes");
  }
  platform::install_platform({});
}

}  // namespace
}  // namespace corvane
