// The note-taker's events in the application: the two payloads byte for byte to every window,
// the page event before the bar, the visibility refresh only with a dictation coordinator, and
// a failed emission that still updates the bar.
#include "lib/notetaker_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/recording_window_events.hpp"

namespace corvane::lib {
namespace {

using platform::sim::DeliveredEvent;

struct AppEventsTest : ::testing::Test {
  platform::sim::RecordingWindowEvents shell;
  app_context::ManagedServices services;
  events::EventEmitter emitter{shell, services};
  std::vector<std::string> calls;
  AppNotetakerEvents events{
      emitter, services,
      NotetakerBarHooks{
          [this] { calls.push_back("sync after " + std::to_string(shell.delivered().size())); },
          [this] { calls.push_back("visibility"); }}};
};

TEST_F(AppEventsTest, StateGoesToEveryWindowThenTheBar) {
  events.state(notetaker::NotetakerSnapshot{"n1", notetaker::NotetakerPhase::error, 1500, false,
                                            true, notetaker::NotetakerError::speech_failed});
  const std::string payload =
      R"({"note_id":"n1","phase":"error","elapsed_ms":1500,"microphone_active":false,)"
      R"("system_audio_active":true,"error":"speech_failed"})";
  EXPECT_EQ(shell.delivered(), (std::vector<DeliveredEvent>{
                                   {"hub", "notetaker://state", payload},
                                   {"notetaker", "notetaker://state", payload},
                                   {"scratchpad", "notetaker://state", payload},
                                   {"bar", "notetaker://state", payload},
                               }));
  // No dictation coordinator registered: the bar is synced, its visibility left alone.
  EXPECT_EQ(calls, std::vector<std::string>{"sync after 4"});
}

TEST_F(AppEventsTest, ChangedIsOneIdObject) {
  events.changed("0193f0a2-\"x");
  ASSERT_EQ(shell.delivered().size(), 4u);
  EXPECT_EQ(shell.delivered()[0],
            (DeliveredEvent{"hub", "notetaker://changed", R"({"id":"0193f0a2-\"x"})"}));
  EXPECT_TRUE(calls.empty());
}

TEST_F(AppEventsTest, FailedEmissionIsSilentAndTheBarStillFollows) {
  shell.stop_deliveries();
  events.state(notetaker::NotetakerSnapshot{});
  events.changed("n1");
  EXPECT_TRUE(shell.delivered().empty());
  EXPECT_EQ(calls, std::vector<std::string>{"sync after 0"});
}

}  // namespace
}  // namespace corvane::lib
