#include "audio/level_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sim/recording_window_events.hpp"

namespace corvane::audio {
namespace {

using namespace std::chrono_literals;

struct LevelEventsTest : ::testing::Test {
  platform::sim::RecordingWindowEvents shell{{"hub"}};
  app_context::ManagedServices services;
  events::EventEmitter events{shell, services};
  std::mutex bar_mu;
  std::vector<std::pair<float, float>> bar;

  std::shared_ptr<LevelEvents> make(bool with_bar) {
    BarLevelForwarder forward;
    if (with_bar) {
      forward = [this](float rms, float peak) {
        std::lock_guard<std::mutex> lock(bar_mu);
        bar.emplace_back(rms, peak);
      };
    }
    return std::make_shared<LevelEvents>(events, std::move(forward));
  }
};

TEST_F(LevelEventsTest, ReadingsReachThePagesAsWrittenAndTheBarGetsItsCopy) {
  auto level_events = make(true);
  LevelListener listener = level_listener(level_events);
  listener(LevelReading{1500, 0.0f, 0.0f});
  ASSERT_TRUE(shell.wait_for_deliveries(1, 10s));
  listener(LevelReading{1534, 0.25f, 0.5f});
  ASSERT_TRUE(shell.wait_for_deliveries(2, 10s));
  const auto delivered = shell.delivered();
  EXPECT_EQ(delivered[0].event, "audio://event");
  EXPECT_EQ(delivered[0].payload, R"({"type":"level","rms":0.0,"peak":0.0,"elapsed_ms":1500})");
  EXPECT_EQ(delivered[1].payload, R"({"type":"level","rms":0.25,"peak":0.5,"elapsed_ms":1534})");
  std::lock_guard<std::mutex> lock(bar_mu);
  EXPECT_EQ(bar, (std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {0.25f, 0.5f}}));
}

TEST_F(LevelEventsTest, WithoutABarOnlyThePagesHearOfIt) {
  auto level_events = make(false);
  level_events->on_reading(LevelReading{20, 0.1f, 0.2f});
  ASSERT_TRUE(shell.wait_for_deliveries(1, 10s));
  EXPECT_EQ(shell.delivered()[0].payload,
            R"({"type":"level","rms":0.1,"peak":0.2,"elapsed_ms":20})");
}

TEST_F(LevelEventsTest, TheProducerNeverWaitsForABusyShellAndTheNewestReadingWins) {
  auto level_events = make(true);
  shell.hold_deliveries();
  level_events->on_reading(LevelReading{0, 0.1f, 0.1f});
  // The pump is now stuck in the held delivery; the capture thread must not be.
  while (shell.waiting_emits() == 0) std::this_thread::sleep_for(1ms);
  auto producer = std::async(std::launch::async, [&] {
    for (std::uint64_t ms = 34; ms <= 34 * 500; ms += 34) {
      level_events->on_reading(LevelReading{ms, 0.5f, 0.75f});
    }
  });
  ASSERT_EQ(producer.wait_for(60s), std::future_status::ready) << "the producer was blocked";
  {
    std::lock_guard<std::mutex> lock(bar_mu);
    EXPECT_EQ(bar.size(), 501u);  // the bar's copy is never dropped
  }
  shell.release_deliveries();
  ASSERT_TRUE(shell.wait_for_deliveries(2, 10s));
  level_events.reset();  // ends the pump after what it holds
  const auto delivered = shell.delivered();
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered.back().payload,
            R"({"type":"level","rms":0.5,"peak":0.75,"elapsed_ms":17000})");
}

TEST_F(LevelEventsTest, EmitAudioEventWritesEveryKind) {
  ASSERT_TRUE(emit_audio_event(events, AudioEvent{AudioEvent::Type::device_lost, {}}).has_value());
  ASSERT_TRUE(
      emit_audio_event(events, AudioEvent{AudioEvent::Type::speech_started, {}}).has_value());
  EXPECT_EQ(shell.delivered()[0].payload, R"({"type":"device_lost"})");
  EXPECT_EQ(shell.delivered()[1].payload, R"({"type":"speech_started"})");
}

}  // namespace
}  // namespace corvane::audio
