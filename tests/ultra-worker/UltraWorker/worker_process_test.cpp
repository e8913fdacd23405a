// Process tests of the worker programs: the real build (with the speech runtime; its end-to-end
// test on the tiny model is tests/ultra-worker/UltraRuntime/worker_end_to_end_test.cpp) and the
// test build with the scripted runtime (knobs: support/scripted_runtime.hpp).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../support/worker_process.hpp"
#include "base/base64.hpp"

namespace corvane::worker {
namespace {

using testing::lines_of;
using testing::OutputMode;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::run_process;

const std::string kWorker = ULTRA_WORKER_PROGRAM;
const std::string kScripted = ULTRA_WORKER_SCRIPTED_PROGRAM;
const std::string kRevision = "73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64";
// Matched against the raw text, so it also fixes the order of the fields and allows no others. The
// peak must be a positive integer. The line feed is left to the callers, who add it to show that
// the line is complete.
const std::string kReadyPattern =
    R"(\{"id":0,"ok":true,"modelRevision":")" + kRevision + R"(","peakRssBytes":[1-9][0-9]*\})";

// The error name goes into the expression unescaped, so it must hold no regex metacharacters. A
// start-up failure has id 0, like the ready line, and carries no model revision.
std::string failure_pattern(const std::string& error) {
  return R"(\{"id":0,"ok":false,"error":")" + error + R"(","peakRssBytes":[1-9][0-9]*\})";
}

// Gives each test its own model directory holding nothing but an accepted config.json. That is
// enough for the scripted worker to start, but not for the real one.
class WorkerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep apart tests that run at the same time in several
    // processes.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("worker-process-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short never reached TearDown, and process ids are reused, so a directory
    // of this name may still be there.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    write_config(R"({"quantization":{"group_size":64,"bits":8,"mode":"affine"}})");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Opening the stream truncates the file, so a test can replace the config of SetUp. It is closed
  // again when the statement ends, before a worker is started.
  void write_config(const std::string& text) { std::ofstream(dir_ / "config.json") << text; }
  std::string model_dir() const { return dir_.string(); }

  // Runs the scripted worker on the model directory with `input` and the given knobs.
  ProcessResult scripted(std::string input, std::map<std::string, std::string> env = {}) {
    ProcessOptions options;
    options.args = {"--model-dir", model_dir()};
    options.env = std::move(env);
    options.input = std::move(input);
    return run_process(kScripted, options);
  }

  std::filesystem::path dir_;
};

// The wire's little-endian bytes are the host's float bytes here.
static_assert(std::endian::native == std::endian::little);

// The locale is pasted in as raw JSON, so a string must bring its own quotes, as "\"fr-CA\"" does.
// No line feed is added: callers join the lines, and one test leaves the last line open on
// purpose.
std::string request(std::int64_t id, const std::vector<float>& samples,
                    const std::string& locale = "null") {
  std::string text;
  // Base64 makes 4 characters of 3 bytes, so 3 samples (12 bytes) take 16. For 14,400,000 samples
  // that is 76,800,000 characters, reserved once instead of grown step by step; the 64 leave room
  // for the JSON around them.
  text.reserve(samples.size() / 3 * 16 + 64);
  text.append(R"({"id":)").append(std::to_string(id)).append(R"(,"samples":")");
  base64::append_encoded(
      text, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
  text.append(R"(","locale":)").append(locale).append("}");
  return text;
}

// Parses every line of the output as a JSON object; a line that is not one fails the test.
std::vector<nlohmann::json> replies_of(const ProcessResult& result) {
  std::vector<nlohmann::json> replies;
  for (const std::string& line : lines_of(result.out)) {
    // Without exceptions a malformed line gives a discarded value, which is not an object, so the
    // check below reports it and the remaining lines are still parsed.
    auto reply = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(reply.is_object()) << "not a reply line: " << line.substr(0, 200);
    // Every line keeps its place: index 0 is the ready line, and the reply to the n-th input line
    // is at index n.
    replies.push_back(reply);
  }
  return replies;
}

// The directory itself would be accepted, so only the shape of the command line can cause the
// failure: no arguments, a flag without its value, one too many, a wrong flag, and the right two
// in the wrong order. Both builds must answer alike.
TEST_F(WorkerProcess, AWrongCommandLineAnswersInvalidRequestAndExits1) {
  const std::vector<std::vector<std::string>> command_lines = {
      {},
      {"--model-dir"},
      {"--model-dir", model_dir(), "extra"},
      {"--model", model_dir()},
      {model_dir(), "--model-dir"},
  };
  for (const auto& program : {kWorker, kScripted}) {
    for (const auto& args : command_lines) {
      ProcessOptions options;
      options.args = args;
      ProcessResult result = run_process(program, options);
      EXPECT_EQ(result.exit_status, 1) << program << " with " << args.size() << " arguments";
      // regex_match must cover the whole output, so this also proves that nothing follows the
      // failure line.
      EXPECT_TRUE(
          std::regex_match(result.out, std::regex(failure_pattern("invalid_request") + "\n")))
          << result.out;
    }
  }
}

TEST_F(WorkerProcess, TheResourceCopyIsTheProgram) {
  const std::string copy = ULTRA_WORKER_RESOURCE_COPY;
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0) << copy;
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  // Run without arguments, the copy needs no model: the usual invalid_request line is enough to
  // show that it starts and behaves as the worker does.
  ProcessResult result = run_process(copy, {});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(std::regex_match(result.out, std::regex(failure_pattern("invalid_request") + "\n")))
      << result.out;
}

// The config.json from SetUp is acceptable, so what stops the start is the lack of the other model
// files. The waiting request gets no reply, as the failure line is the whole output.
TEST_F(WorkerProcess, TheRealBuildRefusesADirectoryWithoutAModel) {
  ProcessOptions options;
  options.args = {"--model-dir", model_dir()};
  options.input = request(1, {}) + "\n";
  ProcessResult result = run_process(kWorker, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(std::regex_match(result.out, std::regex(failure_pattern("model_load_failed") + "\n")))
      << result.out;
}

// The first rows fail on config.json, the later ones in the scripted runtime, which refuses,
// throws or reports the wrong sample rate. On standard output they all look the same; only the
// diagnostic on standard error tells them apart.
TEST_F(WorkerProcess, StartUpFailuresAnswerModelLoadFailedAndExit1) {
  struct Case {
    const char* name;
    const char* config;  // nothing: no config.json
    std::map<std::string, std::string> env;
    const char* reason;  // in the diagnostic line on standard error
  } cases[] = {
      {"no config.json", nullptr, {}, "config.json"},
      {"4 bits",
       R"({"quantization":{"bits":4,"group_size":64}})",
       {},
       "quantization.bits is not 8"},
      {"groups of 32",
       R"({"quantization":{"bits":8,"group_size":32}})",
       {},
       "quantization.group_size is not 64"},
      {"another mode",
       R"({"quantization":{"bits":8,"group_size":64,"mode":"mxfp8"}})",
       {},
       "quantization.mode is not \"affine\""},
      {"not JSON", "quantization: 8", {}, "config.json is not JSON"},
      {"the runtime refuses",
       R"({"quantization":{"bits":8,"group_size":64}})",
       {{"CORVANE_SCRIPTED_LOAD", "fail"}},
       "scripted load failure"},
      {"the runtime throws",
       R"({"quantization":{"bits":8,"group_size":64}})",
       {{"CORVANE_SCRIPTED_LOAD", "throw no weights"}},
       "no weights"},
      {"8 kHz model",
       R"({"quantization":{"bits":8,"group_size":64}})",
       {{"CORVANE_SCRIPTED_LOAD", "rate 8000"}},
       "16 kHz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the config of SetUp or of the row before, so that a row with a null config really
    // runs without the file.
    std::filesystem::remove(dir_ / "config.json");
    if (c.config) write_config(c.config);
    ProcessResult result = scripted(request(1, {}) + "\n", c.env);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(
        std::regex_match(result.out, std::regex(failure_pattern("model_load_failed") + "\n")))
        << result.out;
    const std::size_t line = result.err.find("zarqo-ultra-worker: ");
    // If the prefix is missing, `line` is npos and the search below, which starts from it, fails
    // as well. The reason therefore has to come after the worker's own prefix, not in some earlier
    // output.
    EXPECT_NE(line, std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reason, line), std::string::npos) << result.err;
  }
}

// Each request uses up one line of the steps: the first is refused, the second gets its text. A
// refusal costs only its own request, so the worker goes on and exits with 0.
TEST_F(WorkerProcess, ARequestTheRuntimeRefusesAnswersInferenceFailedAndSaysWhyOnStandardError) {
  const std::string steps = "refuse chunk duration out of range\ntext still here\n";
  ProcessResult result = scripted(request(1, {0.5f}) + "\n" + request(2, {0.5f}) + "\n",
                                  {{"CORVANE_SCRIPTED_STEPS", steps}});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::vector<nlohmann::json> replies = replies_of(result);
  ASSERT_EQ(replies.size(), 3u) << result.out;
  EXPECT_EQ(replies[1]["id"], 1);
  EXPECT_EQ(replies[1]["error"], "inference_failed");
  EXPECT_EQ(replies[2]["text"], "still here");
  EXPECT_NE(result.err.find("zarqo-ultra-worker: chunk duration out of range\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("out of range"), std::string::npos)
      << "the reason stays off the replies";
}

// The input ends at once, so the ready line cannot depend on a first request, and an end of input
// without any request is a normal exit.
TEST_F(WorkerProcess, ReadyLineThenEndOfInputExits0) {
  write_config(R"({"quantization":{"bits":8,"group_size":64,"mode":3}})");  // a number is accepted
  ProcessResult result = scripted("");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(std::regex_match(result.out, std::regex(kReadyPattern + "\n"))) << result.out;
}

TEST_F(WorkerProcess, AnswersEachLineInTurn) {
  const std::string steps =
      "text Bonjour tout le monde, comment allez-vous aujourd'hui ?\n"
      "throw the model fell over\n"
      "text call {call}: {count} samples from {first} to {last}\n";
  // Eight input lines and the ready line make nine replies. Only a request that reaches the model
  // uses a step, so ids 2, 3 and 4 take the three steps in order. Id 10 is call 4, past the end of
  // the list, and gets the last step again.
  const std::string input = request(1, {}) + "\n" +  // no samples: the model is not called
                            request(2, {0.5f}, "\"fr-CA\"") + "\n" +   // step 1, the locale wins
                            request(3, {0.5f}) + "\n" +                // step 2: the model throws
                            request(4, {0.1f, -0.25f, 1.0f}) + "\n" +  // step 3
                            request(4, {0.5f}) + "\n" +                // a repeated id
                            "not json\n" + request(9, {0.5f}, "\"\"") + "\n" +  // an empty locale
                            request(10, {0.5f});  // last line without a line feed
  ProcessResult result = scripted(input, {{"CORVANE_SCRIPTED_STEPS", steps}});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::vector<nlohmann::json> replies = replies_of(result);
  ASSERT_EQ(replies.size(), 9u) << result.out;
  EXPECT_EQ(replies[1]["id"], 1);
  EXPECT_EQ(replies[1]["text"], "");
  EXPECT_EQ(replies[1]["language"], "und");
  EXPECT_EQ(replies[2]["text"], "Bonjour tout le monde, comment allez-vous aujourd'hui ?");
  EXPECT_EQ(replies[2]["language"], "fr-CA");
  // Compares the whole object, so a stray field such as a text or the exception's message would
  // fail. The peak varies from run to run and is therefore copied from the reply itself.
  EXPECT_EQ(replies[3], nlohmann::json::parse(R"({"id":3,"ok":false,"error":"inference_failed",
                                                  "peakRssBytes":)" +
                                              replies[3]["peakRssBytes"].dump() + "}"));
  EXPECT_EQ(replies[4]["id"], 4);
  // 0.1 reaches the model as bfloat16 0x3DCD, which is 0.10009765625 and prints as 0.100098. The 1
  // is exact.
  EXPECT_EQ(replies[4]["text"], "call 3: 3 samples from 0.100098 to 1");
  EXPECT_EQ(replies[4]["language"], "en");
  EXPECT_EQ(replies[4]["modelRevision"], kRevision);
  EXPECT_TRUE(replies[4]["elapsedMs"].is_number_integer());
  // An id that was already used is refused, but the reply still names it.
  EXPECT_EQ(replies[5]["error"], "invalid_id");
  EXPECT_EQ(replies[5]["id"], 4);
  EXPECT_EQ(replies[6]["error"], "invalid_request");
  // No id can be read from a line that is not JSON, so the reply has 0. The empty locale below
  // sits in a readable request, whose id 9 is kept.
  EXPECT_EQ(replies[6]["id"], 0);
  EXPECT_EQ(replies[7]["error"], "invalid_request");
  EXPECT_EQ(replies[7]["id"], 9);
  EXPECT_EQ(replies[8]["id"], 10);
  EXPECT_EQ(replies[8]["ok"], true);
  EXPECT_EQ(replies[8]["text"], "call 4: 1 samples from 0.5 to 0.5");
  for (const auto& reply : replies) EXPECT_TRUE(reply["peakRssBytes"].is_number_integer());
}

// Standard output carries the replies, so a stray print there would break the protocol. The banner
// contains a JSON object with id 1 to look like a reply; if it leaked, the count of three lines
// would be wrong.
TEST_F(WorkerProcess, WhatTheRuntimePrintsOnStandardOutputGoesToStandardError) {
  ProcessResult result = scripted(request(1, {0.5f}) + "\n" + request(2, {0.5f}) + "\n",
                                  {{"CORVANE_SCRIPTED_LOAD", "stdout LOAD BANNER {\"id\":1}"},
                                   {"CORVANE_SCRIPTED_STEPS", "stdout NOISE {call};text hello"}});
  EXPECT_EQ(result.exit_status, 0);
  std::vector<nlohmann::json> replies = replies_of(result);
  ASSERT_EQ(replies.size(), 3u) << result.out;
  EXPECT_EQ(replies[0]["modelRevision"], kRevision);
  EXPECT_EQ(replies[1]["text"], "hello");
  EXPECT_EQ(replies[2]["text"], "hello");
  EXPECT_EQ(result.out.find("NOISE"), std::string::npos);
  EXPECT_NE(result.err.find("LOAD BANNER"), std::string::npos);
  // The one step does two things, a print and then a text, and serves both calls; the call number
  // shows that the print was diverted each time, not just once.
  EXPECT_NE(result.err.find("NOISE 1"), std::string::npos);
  EXPECT_NE(result.err.find("NOISE 2"), std::string::npos);
}

TEST_F(WorkerProcess, AnOversizedLineIsAnsweredOnceAndTheNextLineStillIs) {
  // A line of blanks, 4,097 bytes longer than the base64 of the 14,400,000 samples in the next
  // test.
  std::string input(76'804'097, ' ');
  input += "\n" + request(1, {0.5f}) + "\n";
  ProcessResult result = scripted(std::move(input), {{"CORVANE_SCRIPTED_STEPS", "text fine"}});
  EXPECT_EQ(result.exit_status, 0);
  std::vector<nlohmann::json> replies = replies_of(result);
  // One error for the whole long line: were its remainder read as a line of its own, there would
  // be more than three replies.
  ASSERT_EQ(replies.size(), 3u) << result.out;
  EXPECT_EQ(replies[1]["id"], 0);
  // The line is refused for its length, with id 0, and not as invalid JSON.
  EXPECT_EQ(replies[1]["error"], "audio_too_large");
  EXPECT_EQ(replies[2]["id"], 1);
  EXPECT_EQ(replies[2]["text"], "fine");
}

TEST_F(WorkerProcess, TranscribesTheLargestRequest) {
  // At 16,000 samples a second this is 900 seconds of audio, or 57,600,000 bytes before base64.
  std::vector<float> samples(14'400'000, 0.25f);
  // A last sample unlike the others shows that the end of the buffer arrived. Both values are
  // exact in bfloat16, so they print unchanged.
  samples.back() = -0.5f;
  ProcessResult result = scripted(request(1, samples) + "\n",
                                  {{"CORVANE_SCRIPTED_STEPS", "text {count} {first} {last}"}});
  EXPECT_EQ(result.exit_status, 0);
  std::vector<nlohmann::json> replies = replies_of(result);
  ASSERT_EQ(replies.size(), 2u) << result.out;
  EXPECT_EQ(replies[1]["text"], "14400000 0.25 -0.5");
  // The worker held the decoded samples, so its own peak covers them.
  EXPECT_GE(replies[1]["peakRssBytes"].get<std::int64_t>(), 14'400'000 * 4);
}

// The peak is the worker's own since exec, not the address space of the parent that started it
// (which the kernel hands on in ru_maxrss across exec).
TEST_F(WorkerProcess, ThePeakIsTheWorkersOwnNotItsParents) {
  auto ready_peak = [&] {
    ProcessResult result = scripted("");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::vector<nlohmann::json> replies = replies_of(result);
    // With no reply there is no peak to read; -1 then fails the checks that the peak is above 0.
    return replies.empty() ? std::int64_t{-1} : replies[0]["peakRssBytes"].get<std::int64_t>();
  };
  // The baseline has to be taken before this process grows.
  const std::int64_t alone = ready_peak();
  ASSERT_GT(alone, 0);

  constexpr std::size_t kHeld = std::size_t{512} << 20;
  std::vector<char> held(kHeld);
  std::memset(held.data(), 1, held.size());  // resident, not only reserved
  const std::int64_t beside_large_parent = ready_peak();
  // Reading the buffer after the second run keeps it in use until then, so the compiler has no
  // ground to drop it or its filling earlier.
  volatile char keep = held[kHeld / 2];
  (void)keep;

  EXPECT_GT(beside_large_parent, 0);
  // Two runs never have quite the same peak, so 64 MiB of difference is allowed. An inherited peak
  // would include the 512 MiB held here and go far beyond that.
  EXPECT_LT(beside_large_parent, alone + (std::int64_t{64} << 20))
      << "alone " << alone << " bytes, started by a parent holding " << kHeld << " bytes";
}

// The runtime ends the process in the middle of a request. Its status 7 comes through unchanged,
// and the only line on standard output is the ready line written before.
TEST_F(WorkerProcess, ModelExitEndsTheWorkerWithoutAReply) {
  ProcessResult result =
      scripted(request(1, {0.5f}) + "\n", {{"CORVANE_SCRIPTED_STEPS", "exit 7"}});
  EXPECT_EQ(result.exit_status, 7);
  EXPECT_EQ(replies_of(result).size(), 1u);
}

TEST_F(WorkerProcess, AFailedReadOfStandardInputExits1AfterTheReadyLine) {
  ProcessOptions options;
  options.args = {"--model-dir", model_dir()};
  options.input_path = "/";  // reading a directory fails with EISDIR
  ProcessResult result = run_process(kScripted, options);
  // A read error is not taken for the end of the input, which would exit with 0. The ready line is
  // there because a directory can be opened and fails only when it is read.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(std::regex_match(result.out, std::regex(kReadyPattern + "\n"))) << result.out;
}

TEST_F(WorkerProcess, AReplyThatCannotBeWrittenExits1) {
  // Without arguments the line that gets lost is the invalid_request failure; with a model
  // directory it is the ready line, in a run that would otherwise exit with 0.
  for (auto args :
       {std::vector<std::string>{}, std::vector<std::string>{"--model-dir", model_dir()}}) {
    ProcessOptions options;
    options.args = args;
    options.output = OutputMode::dev_full;
    options.input = request(1, {}) + "\n";
    EXPECT_EQ(run_process(kScripted, options).exit_status, 1);
  }
}

TEST_F(WorkerProcess, WithoutStandardOutputItExits1Silently) {
  ProcessOptions options;
  options.args = {"--model-dir", model_dir()};
  // The lowest free descriptor goes to the next file opened, so with standard output closed a
  // model file could take its number and replies would go there. The config and the request are
  // good, so only the closed output explains the exit status.
  options.output = OutputMode::closed;
  options.input = request(1, {}) + "\n";
  ProcessResult result = run_process(kScripted, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace corvane::worker
