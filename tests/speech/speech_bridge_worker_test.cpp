// The speech functions on Linux, end to end: the recogniser over a speech engine instance of its
// own beside the dictation's engine, both over one model store. The worker programs are the real
// worker with the speech runtime on the tiny test model, or the scripted fake worker where a
// case needs a slow answer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "../support/installed_platform.hpp"
#include "../ultra_speech/engine_fixture.hpp"
#include "test_model.hpp"
#include "ultra_speech/worker_speech_recognizer.hpp"
#include "zarqo/speech.h"

namespace corvane::speech {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ultra_speech::testing::eventually;
using ultra_speech::testing::read_text;
using ultra_speech::testing::write_text;

struct Transcript {
  std::int32_t status;
  std::string text;
};

Transcript transcribe(const std::vector<float>& samples, const char* locale) {
  char* out = nullptr;
  Transcript t{zarqo_speech_transcribe(samples.data(), samples.size(), locale, &out), ""};
  if (out != nullptr) {
    t.text = out;
    zarqo_speech_free(out);
  }
  return t;
}

std::size_t lines_starting(const fs::path& log, const std::string& prefix) {
  std::istringstream in(read_text(log));
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// The dictation's engine runs the worker below resources_, the bridge's engine the one below
// meeting_resources_; each logs its starts beside its program.
class SpeechBridgeWithWorker : public ultra_speech::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    fs::create_directories(meeting_resources_ / "ultra-worker");
  }
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::speech_recognizer, nullptr);
  }

  void start_engines() {
    dictation_ = make_engine();
    corvane::testing::use_speech_recognizer(
        ultra_speech::new_worker_speech_recognizer(meeting_resources_, store_, steady_clock()));
  }

  fs::path meeting_worker() const { return meeting_resources_ / ultra_speech::kWorkerRelativePath; }
  fs::path meeting_log() const { return meeting_worker().string() + ".log"; }

  // The real worker program behind a script that logs each start.
  static void use_real_worker(const fs::path& worker) {
    write_text(worker, "#!/bin/sh\necho start >> '" + worker.string() + ".log'\nexec '" +
                           REAL_WORKER_PROGRAM + "' \"$@\"\n");
    ::chmod(worker.c_str(), 0700);
  }

  void use_tiny_model() {
    const fs::path generated = tmp_ / "tiny";
    ASSERT_TRUE(test_model::write_test_model(generated, test_model::ModelSize::tiny));
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(generated)) {
      files.emplace_back(entry.path().filename().string(), read_text(entry.path()));
    }
    use_model(std::move(files));
  }

  fs::path meeting_resources_ = tmp_ / "meeting-resources";
  std::unique_ptr<ultra_speech::UltraSpeechEngine> dictation_;
};

TEST_F(SpeechBridgeWithWorker, TranscribesTheTinyModelsInputBesideTheDictationsWorker) {
  use_tiny_model();
  use_real_worker(worker());
  use_real_worker(meeting_worker());
  start_engines();

  // Until the model is verified (the dictation's work), the bridge cannot use it, and it never
  // installs the model itself.
  EXPECT_EQ(zarqo_speech_prepare_locale("en-US"), ZARQO_SPEECH_UNAVAILABLE);
  EXPECT_EQ(transcribe(test_model::tiny_model_input(), "en-US").status, ZARQO_SPEECH_UNAVAILABLE);
  EXPECT_FALSE(store_->is_installed());
  EXPECT_FALSE(fs::exists(meeting_log()));
  ASSERT_TRUE(dictation_->prepare(std::nullopt));

  EXPECT_EQ(zarqo_speech_prepare_locale("en-US"), ZARQO_SPEECH_OK);
  EXPECT_EQ(zarqo_speech_prepare_locale("ja-JP"),
            ZARQO_SPEECH_UNAVAILABLE);  // a built-in language the model lacks
  const Transcript heard = transcribe(test_model::tiny_model_input(), "en_us");
  EXPECT_EQ(heard.status, ZARQO_SPEECH_OK);
  EXPECT_EQ(heard.text, test_model::kTinyModelText);
  EXPECT_EQ(transcribe(test_model::tiny_model_input(), "ja-JP").status, ZARQO_SPEECH_UNAVAILABLE);

  // Two workers, one per engine, from the one model directory.
  auto dictated = dictation_->transcribe(test_model::tiny_model_input(), std::nullopt);
  ASSERT_TRUE(dictated && *dictated);
  EXPECT_EQ((*dictated)->text, test_model::kTinyModelText);
  EXPECT_EQ(lines_starting(log_path(), "start"), 1u);
  EXPECT_EQ(lines_starting(meeting_log(), "start"), 1u);

  // Cancelling the dictation stops only its own worker: the bridge keeps its own.
  dictation_->cancel();
  const Transcript again = transcribe(test_model::tiny_model_input(), "fr-FR");
  EXPECT_EQ(again.status, ZARQO_SPEECH_OK);
  EXPECT_EQ(again.text, test_model::kTinyModelText);
  EXPECT_EQ(lines_starting(meeting_log(), "start"), 1u);
  EXPECT_TRUE(store_->is_installed());
}

TEST_F(SpeechBridgeWithWorker, CancellingADictationNeverStopsAMeetingTranscription) {
  use_fake_worker("ready\nserve dictated\n");
  fs::create_symlink(FAKE_WORKER_PROGRAM, meeting_worker());
  write_text(meeting_worker().string() + ".script",
             "ready\nread\nsleep 1500\nanswer meeting words\nserve later words\n");
  start_engines();
  ASSERT_TRUE(dictation_->prepare(std::nullopt));

  auto chunk = std::async(std::launch::async,
                          [] { return transcribe(std::vector<float>(16000, 0.25f), "de-DE"); });
  ASSERT_TRUE(eventually([&] { return lines_starting(meeting_log(), "request id=1") == 1; }));
  // While the meeting's worker works on the chunk, dictations start and are cancelled.
  while (chunk.wait_for(50ms) != std::future_status::ready) {
    (void)dictation_->transcribe(std::vector<float>(160, 0.25f), std::nullopt);
    dictation_->cancel();
  }
  const Transcript heard = chunk.get();
  EXPECT_EQ(heard.status, ZARQO_SPEECH_OK);
  EXPECT_EQ(heard.text, "meeting words");
  EXPECT_EQ(transcribe(std::vector<float>(160, 0.25f), "de-DE").text, "later words");
  EXPECT_EQ(lines_starting(meeting_log(), "start"), 1u);
  EXPECT_GE(lines_starting(log_path(), "start"), 2u);
}

}  // namespace
}  // namespace corvane::speech
