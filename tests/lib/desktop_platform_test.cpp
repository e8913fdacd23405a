// The simulated run's desktop: once installed, a dictation goes into the text field of the
// simulated application in front, through the native insertion engine's clipboard paste, also
// once the object that made it is gone.
#include "lib/desktop_platform.hpp"

#include <gtest/gtest.h>

#include "../support/fake_insertion_host.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "editor_insertion/router.hpp"
#include "platform/platform.hpp"

namespace corvane {
namespace {

using editor_insertion::InsertionMethod;
using editor_insertion::InsertionStatus;

TEST(SimulatedDesktopPlatform, InsertsIntoTheSimulatedFieldInFront) {
  auto clock = std::make_shared<VirtualClock>();
  platform::Platform run_platform;
  auto desktop = lib::simulated_desktop_platform(clock);
  desktop->add_to(run_platform);
  platform::install_platform(run_platform);
  // The platform owns what it holds: it works on without the object that made its desktop.
  desktop.reset();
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
