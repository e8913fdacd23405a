// Meeting transcription end to end on Linux: a captured chunk goes through the chunk writer,
// the commit thread and the speech bridge to the real worker program on the tiny test model,
// and comes back as the note's transcript segment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../support/installed_platform.hpp"
#include "../ultra_speech/engine_fixture.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/meeting_speech.hpp"
#include "notetaker/recording.hpp"
#include "notetaker_world.hpp"
#include "store/database.hpp"
#include "test_model.hpp"
#include "ultra_speech/worker_speech_recognizer.hpp"

namespace corvane::notetaker {
namespace {

namespace fs = std::filesystem;
using ultra_speech::testing::read_text;
using ultra_speech::testing::write_text;

// Meeting transcription runs here against the real worker program. `dictation_` installs the tiny
// model through `store_`, and the meeting recognizer is built over that same `store_` but with its
// own resource directory, so it finds the model without installing one itself.
class MeetingSpeechWithWorker : public ultra_speech::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    const fs::path generated = tmp_ / "tiny";
    ASSERT_TRUE(test_model::write_test_model(generated, test_model::ModelSize::tiny));
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(generated)) {
      files.emplace_back(entry.path().filename().string(), read_text(entry.path()));
    }
    use_model(std::move(files));
    // Both resource trees need the worker at its expected place: the fixture's own for
    // `dictation_`, the other for the meeting recognizer. Parent directories come first because
    // create_symlink makes none.
    for (const fs::path& program :
         {worker(), meeting_resources_ / ultra_speech::kWorkerRelativePath}) {
      fs::create_directories(program.parent_path());
      fs::create_symlink(REAL_WORKER_PROGRAM, program);
    }
    dictation_ = make_engine();
    ASSERT_TRUE(dictation_->prepare(std::nullopt));  // installs the model
    // Comes after prepare(), so the model is already installed when the first test asks for a
    // transcription.
    corvane::testing::use_speech_recognizer(
        ultra_speech::new_worker_speech_recognizer(meeting_resources_, store_, steady_clock()));
  }
  void TearDown() override {
    // The recognizer holds on to this fixture's store and paths, so the platform's slot is emptied
    // while they still exist.
    corvane::testing::use_facility(&platform::Platform::speech_recognizer, nullptr);
  }

  // Initialised while the fixture is constructed, before SetUp() runs, so it relies on the base
  // class having set `tmp_` by then.
  fs::path meeting_resources_ = tmp_ / "meeting-resources";
  std::unique_ptr<ultra_speech::UltraSpeechEngine> dictation_;
};

TEST_F(MeetingSpeechWithWorker, ChunkFileTranscribesThroughTheBridge) {
  auto speech = new_bridge_meeting_speech();
  EXPECT_TRUE(speech->prepare_locale("en-US"));
  EXPECT_EQ(speech->prepare_locale("ja-JP").error(), NotetakerError::speech_unavailable);
  // The explicit length 5 keeps the NUL and the "US" after it; without it the string would end at
  // "en".
  EXPECT_EQ(speech->prepare_locale(std::string("en\0US", 5)).error(),
            NotetakerError::speech_unavailable);
  ASSERT_TRUE(write_chunk_wav(tmp_ / "c.wav", test_model::tiny_model_input()));
  auto text = speech->transcribe(tmp_ / "c.wav", "en-US");
  ASSERT_TRUE(text) << error_name(text.error());
  EXPECT_EQ(*text, test_model::kTinyModelText);
  // An unreadable file and an unsupported locale stay distinct: the first is speech_failed, the
  // second speech_unavailable even though the WAV is good.
  EXPECT_EQ(speech->transcribe(tmp_ / "missing.wav", "en-US").error(),
            NotetakerError::speech_failed);
  EXPECT_EQ(speech->transcribe(tmp_ / "c.wav", "ja-JP").error(),
            NotetakerError::speech_unavailable);
  // A WAV with no samples is a success with empty text, not an error.
  ASSERT_TRUE(write_chunk_wav(tmp_ / "empty.wav", {}));
  auto empty = speech->transcribe(tmp_ / "empty.wav", "en-US");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST_F(MeetingSpeechWithWorker, CapturedChunkBecomesTheNotesTranscript) {
  auto repository = store::open_application_database(tmp_ / "app");
  ASSERT_TRUE(repository) << repository.error();
  auto events = std::make_shared<testing::RecordedEvents>();
  auto capture = std::make_shared<testing::ScriptedCapture>();
  auto coordinator = start_coordinator(
      *repository, tmp_ / "app" / "notetaker-audio", *repository,
      std::make_shared<std::atomic<bool>>(false),
      {events, capture, new_bridge_meeting_speech(), std::make_shared<VirtualClock>()});
  const std::string id = create_note(*repository)->id;
  ASSERT_TRUE(start_capture(coordinator, id));
  // The sink exists only once start_capture has handed it to the capture, so the order matters.
  ASSERT_TRUE(capture->samples()->forward_samples(
      NativeChunk{NotetakerSource::microphone, 0, 4000, test_model::tiny_model_input()}));
  // Transcription and commit happen on other threads, so the note is loaded only after two change
  // events.
  ASSERT_TRUE(events->wait_for([&](const auto&) { return events->changed_count() >= 2; }))
      << "the chunk was not committed";
  auto note = load_note(*repository, id);
  ASSERT_TRUE(note);
  ASSERT_EQ(note->segments.size(), 1u);
  EXPECT_EQ(note->segments[0].text, test_model::kTinyModelText);
  // The chunk spans 0 to 4000 ms and the note is new, so no earlier length shifts its end.
  EXPECT_EQ(note->segments[0].end_ms, 4000u);
  ASSERT_TRUE(stop_and_wait_idle(*coordinator));
}

}  // namespace
}  // namespace corvane::notetaker
