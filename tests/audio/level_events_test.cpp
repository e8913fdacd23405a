/*
 * Follows level readings from the capture side to their two receivers. The listener hands each
 * reading to the bar in the thread that offers it, while a pump passes readings on to the pages
 * through the event emitter. The pump may skip readings, so the tests offer one repeatedly and
 * compare payloads with repeats folded, whereas the bar's copies can be counted exactly.
 */
#include "audio/level_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/eventually.hpp"
#include "base/mutex.hpp"
#include "platform/sim/recording_window_events.hpp"

namespace corvane::audio {
namespace {

using namespace std::chrono_literals;

struct LevelEventsTest : ::testing::Test {
  platform::sim::RecordingWindowEvents shell{{"hub"}};
  app_context::ManagedServices services;
  events::EventEmitter events{shell, services};
  // The forwarder runs in whichever thread offers the reading, which in the busy-shell test is not
  // the test's own.
  Mutex bar_mu;
  std::vector<std::pair<float, float>> bar GUARDED_BY(bar_mu);

  std::shared_ptr<LevelEvents> make(bool with_bar) {
    // Stays empty without a bar, which tells LevelEvents that there is nobody to forward to.
    BarLevelForwarder forward;
    if (with_bar) {
      forward = [this](float rms, float peak) {
        MutexLock lock(bar_mu);
        bar.emplace_back(rms, peak);
      };
    }
    return std::make_shared<LevelEvents>(events, std::move(forward));
  }

  // A reading that arrives while the pump holds its lock is dropped by design, so one reading
  // is offered again until `taken` holds. The pages and the bar may then hear it more than once.
  static void offer_until(const LevelListener& listener, const LevelReading& reading,
                          const std::function<bool()>& taken, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      listener(reading);
      // Gives the pump about 50 ms to take the reading before it is offered again.
      for (int i = 0; i < 50; ++i) {
        if (taken()) return;
        std::this_thread::sleep_for(1ms);
      }
    }
    ADD_FAILURE() << what;
  }
  // `count` is the total the shell has recorded so far, not the number of new deliveries.
  void deliver(const LevelListener& listener, const LevelReading& reading, std::size_t count) {
    offer_until(
        listener, reading, [&] { return shell.delivered().size() >= count; },
        "a reading never reached the pages");
  }
  std::vector<std::string> distinct_payloads() const {
    std::vector<std::string> out;
    for (const auto& d : shell.delivered()) {
      // Folds only neighbouring repeats, so a payload that came back after a different one would
      // still show up as a wrong order.
      if (out.empty() || out.back() != d.payload) out.push_back(d.payload);
    }
    return out;
  }
};

TEST_F(LevelEventsTest, ReadingsReachThePagesAsWrittenAndTheBarGetsItsCopy) {
  LevelListener listener = level_listener(make(true));
  deliver(listener, LevelReading{1500, 0.0f, 0.0f}, 1);
  deliver(listener, LevelReading{1534, 0.25f, 0.5f}, 2);
  EXPECT_EQ(shell.delivered()[0].event, "audio://event");
  EXPECT_EQ(
      distinct_payloads(),
      (std::vector<std::string>{R"({"type":"level","rms":0.0,"peak":0.0,"elapsed_ms":1500})",
                                R"({"type":"level","rms":0.25,"peak":0.5,"elapsed_ms":1534})"}));
  MutexLock lock(bar_mu);
  ASSERT_GE(bar.size(), 2u);
  // Repeated offers may have added copies in between, so only the two ends are certain.
  EXPECT_EQ(bar.front(), (std::pair<float, float>{0.0f, 0.0f}));
  EXPECT_EQ(bar.back(), (std::pair<float, float>{0.25f, 0.5f}));
}

TEST_F(LevelEventsTest, WithoutABarOnlyThePagesHearOfIt) {
  auto level_events = make(false);
  deliver(level_listener(level_events), LevelReading{20, 0.1f, 0.2f}, 1);
  // The floats are written in their short form; 0.1f widened to double would read
  // 0.10000000149011612.
  EXPECT_EQ(shell.delivered()[0].payload,
            R"({"type":"level","rms":0.1,"peak":0.2,"elapsed_ms":20})");
}

TEST_F(LevelEventsTest, TheProducerNeverWaitsForABusyShellAndTheNewestReadingWins) {
  auto level_events = make(true);
  shell.hold_deliveries();
  offer_until(
      level_listener(level_events), LevelReading{0, 0.1f, 0.1f},
      [&] { return shell.waiting_emits() > 0; }, "the pump never took the first reading");
  // The pump is now stuck in the held delivery; the capture thread must not be.
  std::size_t bar_before;
  {
    MutexLock lock(bar_mu);
    bar_before = bar.size();
  }
  auto producer = std::async(std::launch::async, [&] {
    // Runs from 34 to 17000 in steps of 34, which makes 500 readings; the last one's 17000
    // identifies the newest below.
    for (std::uint64_t ms = 34; ms <= 34 * 500; ms += 34) {
      level_events->on_reading(LevelReading{ms, 0.5f, 0.75f});
    }
  });
  ASSERT_EQ(producer.wait_for(60s), std::future_status::ready) << "the producer was blocked";
  {
    MutexLock lock(bar_mu);
    EXPECT_EQ(bar.size() - bar_before, 500u);  // the bar's copy is never dropped
  }
  shell.release_deliveries();
  ASSERT_TRUE(shell.wait_for_deliveries(2, testing::kPatience));
  level_events.reset();  // ends the pump after what it holds
  const auto delivered = shell.delivered();
  // The held first reading and the newest one: the other 499 were replaced while the pump was
  // stuck.
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered.back().payload,
            R"({"type":"level","rms":0.5,"peak":0.75,"elapsed_ms":17000})");
}

TEST_F(LevelEventsTest, EmitAudioEventWritesEveryKind) {
  // Goes straight through the emitter without the pump, so nothing is dropped and the order is
  // fixed.
  ASSERT_TRUE(emit_audio_event(events, AudioEvent{AudioEvent::Type::device_lost, {}}).has_value());
  ASSERT_TRUE(
      emit_audio_event(events, AudioEvent{AudioEvent::Type::speech_started, {}}).has_value());
  EXPECT_EQ(shell.delivered()[0].payload, R"({"type":"device_lost"})");
  EXPECT_EQ(shell.delivered()[1].payload, R"({"type":"speech_started"})");
}

}  // namespace
}  // namespace corvane::audio
