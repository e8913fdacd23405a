// One dictation through the whole application core: a simulated microphone plays the tiny test
// model's input, the recorder reduces it, the real worker program transcribes it with the tiny
// model, the correction stage runs, the text lands in the focused field of the simulated desktop,
// the history row is saved, and every window hears "history://changed" and then the saved
// "dictation://state". Driven like the shortcut: a start and a stop posted to the control thread.
#include <gtest/gtest.h>

#include <algorithm>

#include "../support/eventually.hpp"
#include "../support/fake_insertion_host.hpp"
#include "../support/sim_microphone.hpp"
#include "../support/sim_world.hpp"
#include "../ultra_speech/engine_fixture.hpp"
#include "audio/recorder.hpp"
#include "base/json_writer.hpp"
#include "dictation/app_events.hpp"
#include "dictation/control_thread.hpp"
#include "dictation/registry_speech_models.hpp"
#include "events/emitter.hpp"
#include "history/store.hpp"
#include "platform/sim/recording_window_events.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "runtime/runtime.hpp"
#include "settings/store.hpp"
#include "store/database.hpp"
#include "test_model.hpp"

namespace corvane::dictation {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Assembles the application's parts by hand and checks one dictation from both ends. SetUp goes in
// order of dependence: model files and worker, database and settings, desktop and microphone, then
// registry, recorder and coordinator, which it registers in services_. The control thread was
// given services_ when it was built, so messages may be posted only after SetUp. The test then
// waits for the windows' deliveries and compares the final snapshot with the field, the history
// row and the events. Audio runs on simulated time, while the worker takes real time.
constexpr std::int32_t kPid = 900;

using corvane::testing::microphone_playing;

class EndToEnd : public ultra_speech::testing::EngineFixture {
 protected:
  void SetUp() override {
    // Goes first because the base fixture supplies the folder, the model and the worker path used
    // below.
    EngineFixture::SetUp();
    const auto generated = tmp_ / "tiny";
    ASSERT_TRUE(test_model::write_test_model(generated, test_model::ModelSize::tiny));
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(generated)) {
      files.emplace_back(entry.path().filename().string(),
                         ultra_speech::testing::read_text(entry.path()));
    }
    use_model(std::move(files));
    // Places the real program at the path the engine fixture uses for its worker, so the engine
    // made below starts a real process.
    fs::create_symlink(REAL_WORKER_PROGRAM, worker());

    auto opened = store::open_application_database(tmp_ / "data");
    ASSERT_TRUE(opened) << opened.error();
    repository_ = std::make_shared<store::Repository>(std::move(*opened));
    auto settings = settings::load_app_settings(*repository_);
    ASSERT_TRUE(settings);
    // Switched off in the stored settings, as this test installs no sound player.
    settings->interaction_sounds = false;
    ASSERT_TRUE(settings::save_app_settings(*repository_, *settings));

    desk_.desktop.add_application(kPid, "Notes", "org.example.notes");
    desk_.desktop.set_frontmost(kPid);
    // "Note: " has 6 characters, so {6, 0} is an empty selection behind the last one and the
    // dictated text is appended.
    field_ = desk_.desktop.add_field(kPid, u"Note: ", {6, 0});
    input_.add_device(microphone_playing(test_model::tiny_model_input()));
    input_.set_default("handle-mic");

    std::vector<std::unique_ptr<transcription::SpeechEngine>> engines;
    engines.push_back(make_engine());
    registry_ = transcription::new_registry(std::move(engines), transcription::kUltraModelId);
    // Done before the dictation, so a model that cannot be made ready fails here and not halfway
    // through the test.
    ASSERT_TRUE(registry_->prepare_selected_engine());

    recorder_ = std::make_shared<audio::AudioRecorder>(input_, tmp_ / "data" / "temporary-audio",
                                                       nullptr, audio_clock_);
    coordinator_ = std::make_shared<DictationCoordinator>(
        recorder_, std::make_shared<RegistrySpeechModels>(registry_, steady_clock()), *repository_,
        std::make_shared<editor_insertion::InsertionContext>(host_, host_.editor_replies()),
        std::make_shared<DictationEventSink>(
            std::make_shared<AppDictationEvents>(events_, services_)),
        std::make_shared<PracticeRegistry>(practice_clock_));
    services_.manage(coordinator_);
    services_.manage(repository_);
  }
  // The order matters: the control thread goes first so that it starts nothing new, then the
  // runtime shuts down, and the recorder is stopped before the clock is let go.
  void TearDown() override {
    control_.reset();
    runtime_.shutdown();
    // TearDown also runs after a failed assertion in SetUp, when there may be no recorder yet.
    if (recorder_) (void)audio::stop_recorder(*recorder_);
    audio_clock_.set_horizon(Clock::Duration::max());
  }

  // Both windows are sent the same events; keeping one window's share gives a plain sequence to
  // compare.
  std::vector<platform::sim::DeliveredEvent> hub_events() {
    std::vector<platform::sim::DeliveredEvent> hub;
    for (auto& e : windows_.delivered()) {
      if (e.window == "hub") hub.push_back(e);
    }
    return hub;
  }

  // Declared first: outlives every target and observer the coordinator captured.
  corvane::testing::SimWorld desk_;
  corvane::testing::FakeInsertionHost host_{desk_.clock};
  platform::sim::SimDesktop::FieldId field_ = 0;
  VirtualClock audio_clock_;
  VirtualClock practice_clock_;
  platform::sim::SimAudioInput input_{audio_clock_};
  // Two windows, so each event is delivered twice.
  platform::sim::RecordingWindowEvents windows_{{"hub", "bar"}};
  app_context::ManagedServices services_;
  // Built from windows_ and services_, which must stay declared above it.
  events::EventEmitter events_{windows_, services_};
  runtime::Runtime runtime_;
  std::shared_ptr<store::Repository> repository_;
  std::shared_ptr<transcription::SpeechModelRegistry> registry_;
  std::shared_ptr<audio::AudioRecorder> recorder_;
  std::shared_ptr<DictationCoordinator> coordinator_;
  // Declared last and so destroyed first, should TearDown not have reset it already.
  std::unique_ptr<ControlThread> control_ =
      std::make_unique<ControlThread>(services_, blocking_spawner(runtime_));
};

TEST_F(EndToEnd, MicrophoneToWorkerToFieldToHistoryAndEvents) {
  // The recording is held once the whole input has played.
  const auto input_ms = test_model::tiny_model_input().size() * 1000 / test_model::kSampleRate;
  // The extra 200 ms put the hold behind the last sample, so the input is not cut short.
  audio_clock_.set_horizon(std::chrono::milliseconds(input_ms + 200));
  send_control_message(*control_, ShortcutAction::start);
  // The stop may be posted only now; an earlier one could end the recording in the middle of the
  // words.
  ASSERT_TRUE(audio_clock_.wait_until_held(testing::kPatience));
  send_control_message(*control_, ShortcutAction::stop);

  // recording, transcribing, inserting, history://changed, saved: five per window.
  ASSERT_TRUE(windows_.wait_for_deliveries(10, 120s)) << windows_.delivered().size();
  auto snapshot_now = snapshot(*coordinator_);
  ASSERT_EQ(status_of(snapshot_now.phase), PhaseStatus::saved) << json::to_text(snapshot_now);
  const auto& saved = std::get<phase::Saved>(snapshot_now.phase);
  EXPECT_EQ(saved.insertion_status, editor_insertion::InsertionStatus::inserted);

  EXPECT_EQ(desk_.desktop.field_text(field_), u"Note: hello world");

  auto row = history::get_dictation(*repository_, saved.dictation_id);
  // Two checks: the outer one that the read worked, the inner one that the row exists.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->transcript, "hello world");
  EXPECT_EQ((*row)->model_id, transcription::kUltraModelId);
  EXPECT_EQ((*row)->insertion_status, "inserted");
  EXPECT_EQ((*row)->source_app_name, "Notes");
  EXPECT_GE((*row)->duration_ms, 3000u);

  auto hub = hub_events();
  // Five events times two windows make the 10 deliveries awaited above; a sixth event that had
  // arrived by now would fail here.
  ASSERT_EQ(hub.size(), 5u);
  std::vector<std::string> names;
  for (const auto& e : hub) names.push_back(e.event);
  EXPECT_EQ(names,
            (std::vector<std::string>{"dictation://state", "dictation://state", "dictation://state",
                                      "history://changed", "dictation://state"}));
  // The change event carries no data; a window has to read the history again.
  EXPECT_EQ(hub[3].payload, "null");
  // The last event equals the coordinator's current snapshot, so windows end on the state that a
  // query would return.
  EXPECT_EQ(hub[4].payload, json::to_text(snapshot_now));
  EXPECT_NE(hub[1].payload.find(R"("status":"transcribing")"), std::string::npos);
  EXPECT_NE(hub[2].payload.find(R"("status":"inserting","transcript":"hello world")"),
            std::string::npos);
  // The engine's call was timed; the temporary recording is gone.
  EXPECT_TRUE(**registry_->find_entry(transcription::kUltraModelId)->last_transcription_ms.lock());
  EXPECT_TRUE(fs::is_empty(tmp_ / "data" / "temporary-audio"));
}

}  // namespace
}  // namespace corvane::dictation
