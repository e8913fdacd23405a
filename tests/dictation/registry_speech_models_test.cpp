// The registry as the dictation's speech models: the job's model taken once, the transcription
// refused for an unknown model or an unsupported locale, its time stored whatever the result,
// and a cancel that reaches only the engine named.
#include "dictation/registry_speech_models.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace corvane::dictation {
namespace {

using namespace std::chrono_literals;
using transcription::Locale;
using transcription::TranscribeResult;

// Takes 30.9 ms of the world's clock for each transcription.
class TimedEngine final : public transcription::SpeechEngine {
 public:
  // The clock is held by reference and must outlive the engine. World declares its clock before
  // the registry, so the engines are destroyed first.
  TimedEngine(std::string id, VirtualClock& clock) : id_(std::move(id)), clock_(clock) {}
  transcription::SpeechModelDescriptor descriptor() override { return {id_, id_, "f", {}, ""}; }
  void cancel() override { ++cancels; }
  bool is_installed() override { return true; }
  // Turns down xx-XX alone, so one engine serves both the accepted and the refused locale checks.
  bool supports_locale(const Locale& locale) override { return locale != "xx-XX"; }
  expected<void, ErrorCode> prepare(const Locale&) override { return {}; }
  TranscribeResult transcribe(std::span<const float> samples, const Locale&) override {
    // Time passes before the failure check, so a failing run also takes 30.9 ms. The fraction
    // matters: cut to whole milliseconds it gives 30, while rounding would give 31.
    clock_.advance_by(30900us);
    seen_samples = samples.size();
    if (fail) return unexpected(ErrorCode::inference_failed);
    return std::optional<transcription::TranscriptionResult>(
        transcription::TranscriptionResult{"text", id_, "rev", "en"});
  }
  std::atomic<int> cancels{0};
  std::size_t seen_samples = 0;
  bool fail = false;

 private:
  std::string id_;
  VirtualClock& clock_;
};

// Two engines, "second" selected; the registry owns them.
struct World {
  // Wraps both raw pointers in unique_ptr, so callers must pass engines made with new and never
  // delete them.
  static std::shared_ptr<transcription::SpeechModelRegistry> make(TimedEngine* a, TimedEngine* b) {
    std::vector<std::unique_ptr<transcription::SpeechEngine>> engines;
    engines.emplace_back(a);
    engines.emplace_back(b);
    return transcription::new_registry(std::move(engines), "second");
  }
  // Members are built in the order declared: the engines need the clock, the registry needs the
  // engines, and the models need both registry and clock.
  VirtualClock clock;
  TimedEngine* first = new TimedEngine("first", clock);
  TimedEngine* second = new TimedEngine("second", clock);
  std::shared_ptr<transcription::SpeechModelRegistry> registry = make(first, second);
  RegistrySpeechModels models{registry, clock};
};

TEST(RegistrySpeechModels, JobModelIsTakenOnceThenTheSelectionApplies) {
  World w;
  EXPECT_EQ(w.models.selected_model_id(), "second");
  w.models.set_job_model_id("first");
  EXPECT_EQ(*w.models.take_job_model_id(), "first");
  // The first star unwraps the lock's result and the second reads through the guard. One take has
  // emptied the slot.
  EXPECT_EQ(**w.registry->job_model_id().lock(), std::nullopt);
  // With no job model left, the same call falls back to the selected model.
  EXPECT_EQ(*w.models.take_job_model_id(), "second");
  EXPECT_EQ(*w.models.current_locale(), Locale("en-US"));
  // From here on neither value can be locked normally, and both getters must answer with busy
  // instead of a stale value.
  w.registry->job_model_id().poison();
  w.registry->locale().poison();
  EXPECT_EQ(w.models.take_job_model_id().error(), ErrorCode::busy);
  EXPECT_EQ(w.models.current_locale().error(), ErrorCode::busy);
}

TEST(RegistrySpeechModels, TranscriptionIsTimedWhateverItsResult) {
  World w;
  const std::vector<float> samples(1600, 0.1f);
  auto done = w.models.transcribe("first", std::string("en-US"), samples);
  // The outer value says the call did not fail, the inner one that it produced a result.
  ASSERT_TRUE(done && *done);
  EXPECT_EQ((*done)->text, "text");
  EXPECT_EQ(w.first->seen_samples, 1600u);
  auto first_ms = **w.registry->find_entry("first")->last_transcription_ms.lock();
  ASSERT_TRUE(first_ms);
  EXPECT_EQ(*first_ms, 30u) << "whole milliseconds of the engine's time";

  w.second->fail = true;
  EXPECT_EQ(w.models.transcribe("second", std::nullopt, samples).error(),
            ErrorCode::inference_failed);
  // The engine failed after its time had passed, so a time must be present all the same.
  EXPECT_TRUE(**w.registry->find_entry("second")->last_transcription_ms.lock());

  // Refused before the engine runs: no time is stored.
  World refused;
  EXPECT_EQ(refused.models.transcribe("third", std::nullopt, samples).error(),
            ErrorCode::model_load);
  EXPECT_EQ(refused.models.transcribe("first", std::string("xx-XX"), samples).error(),
            ErrorCode::model_load);
  EXPECT_FALSE(**refused.registry->find_entry("first")->last_transcription_ms.lock());
}

TEST(RegistrySpeechModels, CancelReachesOnlyTheNamedEngineAndStatusFollowsTheSelection) {
  World w;
  w.models.cancel_engine("first");
  // An unknown name is passed over quietly; the counters below show that it reached neither
  // engine.
  w.models.cancel_engine("none");
  EXPECT_EQ(w.first->cancels.load(), 1);
  EXPECT_EQ(w.second->cancels.load(), 0);
  EXPECT_EQ(w.models.selected_model_status(), ModelStatus::checking);
  // TimedEngine reports itself installed and its prepare succeeds, which moves the status from
  // checking to ready.
  ASSERT_TRUE(w.registry->prepare_selected_engine());
  EXPECT_EQ(w.models.selected_model_status(), ModelStatus::ready);
}

}  // namespace
}  // namespace corvane::dictation
