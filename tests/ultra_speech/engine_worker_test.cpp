// The engine with the real worker program: its scripted test build, and the build with the
// speech runtime on the tiny test model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine_fixture.hpp"
#include "test_model.hpp"
#include "ultra_speech/request.hpp"

namespace corvane::ultra_speech {
namespace {

using namespace std::chrono_literals;
using testing::process_gone;
using testing::read_text;
using testing::write_text;

class EngineWithWorker : public testing::EngineFixture {
 protected:
  // The worker program becomes a small script that logs its process id (kept by exec) and runs
  // `program` with the scripted runtime's knobs.
  void use_worker(const std::string& program, const std::string& steps = "",
                  const std::string& load = "") {
    const auto steps_file = tmp_ / "steps";
    write_text(steps_file, steps);
    // The log is appended to, so starts add up when a test calls this again. Because exec keeps
    // the process id, the logged pid is that of the worker itself, the one the engine kills and
    // waits for. "$@" hands the engine's arguments on to the program.
    write_text(worker(), "#!/bin/sh\necho \"start pid=$$\" >> '" + log_path().string() +
                             "'\nCORVANE_SCRIPTED_STEPS_FILE='" + steps_file.string() +
                             "' CORVANE_SCRIPTED_LOAD='" + load + "' exec '" + program +
                             "' \"$@\"\n");
    ::chmod(worker().c_str(), 0700);
  }
  static std::string text_of(const transcription::TranscribeResult& r) {
    return r && *r ? (*r)->text : "<no transcription>";
  }
};

const std::vector<float> kSecond(16000, 0.25f);

TEST_F(EngineWithWorker, TranscribesThroughTheWorkerAndReusesItUntilACancel) {
  // The step first prints a line that looks like a failed reply to request 1. If it reached the
  // engine as a reply, the first call would fail. The spaces around the text must be trimmed from
  // the result.
  use_worker(SCRIPTED_WORKER_PROGRAM,
             "stdout {\"id\":1,\"ok\":false}; text  call {call} of {count} samples \n");
  auto engine = make_engine();
  for (const char* expected : {"call 1 of 16000 samples", "call 2 of 16000 samples"}) {
    auto r = engine->transcribe(kSecond, std::nullopt);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->text, expected);
    EXPECT_TRUE((*r)->language.has_value()) << "the worker detects a language or answers und";
    EXPECT_EQ((*r)->model_revision, model_store::kModelRevision);
  }
  engine->cancel();
  // The call count starts at 1 again, which shows that a new process answers after the cancel.
  EXPECT_EQ(text_of(engine->transcribe(kSecond, std::nullopt)), "call 1 of 16000 samples");
  EXPECT_EQ(started_pids().size(), 2u);

  auto silence = engine->transcribe({}, std::nullopt);
  ASSERT_TRUE(silence && *silence);
  // Had the request reached the scripted model, the text would be a "call ..." line and not empty.
  EXPECT_EQ((*silence)->text, "") << "no samples never reach the model";
}

// Three workers in turn: the first answers once and then exits with 3, the second sleeps past the
// deadline and is killed, the third answers.
TEST_F(EngineWithWorker, ACrashingOrSlowWorkerFailsTheRequestAndTheNextRunsOnANewOne) {
  use_worker(SCRIPTED_WORKER_PROGRAM, "text first\nexit 3\n");
  UltraSpeechEngineOptions options;
  // Long enough for the normal replies, which run under the same deadline, and far shorter than
  // the sleep below.
  options.reply_deadline = 3s;
  auto engine = make_engine(options);
  EXPECT_EQ(text_of(engine->transcribe(kSecond, std::nullopt)), "first");
  auto crashed = engine->transcribe(kSecond, std::nullopt);
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error(), ErrorCode::inference_failed);

  // The new worker's first call is step 1 again; make it the slow one.
  use_worker(SCRIPTED_WORKER_PROGRAM, "sleep 60000\ntext after\n");
  auto slow = engine->transcribe(kSecond, std::nullopt);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), ErrorCode::inference_failed);
  EXPECT_TRUE(process_gone(started_pids().back()));

  use_worker(SCRIPTED_WORKER_PROGRAM, "text after\n");
  EXPECT_EQ(text_of(engine->transcribe(kSecond, std::nullopt)), "after");
  EXPECT_EQ(started_pids().size(), 3u);
}

// The program itself starts here and only the loading fails, so a worker was logged and must be
// gone when prepare returns.
TEST_F(EngineWithWorker, AWorkerThatCannotLoadTheModelIsAModelLoadFailure) {
  use_worker(SCRIPTED_WORKER_PROGRAM, "", "fail");
  auto engine = make_engine();
  auto r = engine->prepare(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::model_load);
  EXPECT_TRUE(process_gone(started_pids().front()));
}

// 14400000 samples are 15 minutes at 16 kHz, or 57600000 bytes and 76800000 characters in base64.
TEST_F(EngineWithWorker, TheLargestRequestIsSentWhole) {
  use_worker(SCRIPTED_WORKER_PROGRAM, "text {count} samples, last {last}\n");
  std::vector<float> samples(kMaximumSamples, 0.0f);
  // A last sample unlike the zeros before it shows that the end of the request arrived, not just
  // the right count.
  samples.back() = 0.5f;
  auto engine = make_engine();
  EXPECT_EQ(text_of(engine->transcribe(samples, std::nullopt)), "14400000 samples, last 0.5");
}

TEST_F(EngineWithWorker, TheTinyModelHearsItsTestInput) {
  const auto generated = tmp_ / "tiny";
  ASSERT_TRUE(test_model::write_test_model(generated, test_model::ModelSize::tiny));
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(generated)) {
    files.emplace_back(entry.path().filename().string(), read_text(entry.path()));
  }
  // The generated files become the fixture's model before the engine is made, so they pass through
  // the same verification as in the other tests.
  use_model(std::move(files));
  use_worker(REAL_WORKER_PROGRAM);

  auto engine = make_engine();
  auto r = engine->transcribe(test_model::tiny_model_input(), std::nullopt);
  // An error and an empty optional both fail here; the message tells them apart and asks for
  // error() only when there is one.
  ASSERT_TRUE(r && *r) << (r ? "no speech" : std::string(error_code_name(r.error())));
  EXPECT_EQ((*r)->text, test_model::kTinyModelText);
  EXPECT_TRUE((*r)->language.has_value());
  EXPECT_TRUE(engine->is_installed());
}

}  // namespace
}  // namespace corvane::ultra_speech
