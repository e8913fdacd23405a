// The worker program with the speech runtime, end to end: the tiny test model, the ready line,
// and the fixed test input answered with the known text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "support/worker_process.hpp"
#include "test_model.hpp"

namespace corvane::worker {
namespace {

static_assert(std::endian::native == std::endian::little);

std::string request(std::int64_t id, const std::vector<float>& samples, const std::string& locale) {
  std::string text = R"({"id":)" + std::to_string(id) + R"(,"samples":")";
  base64::append_encoded(
      text, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
  return text + R"(","locale":)" + locale + "}\n";
}

TEST(WorkerEndToEnd, TheTinyModelAnswersTheFixedInputWithItsText) {
  const auto dir = std::filesystem::path(::testing::TempDir()) /
                   ("worker-end-to-end-" + std::to_string(::getpid()));
  ASSERT_TRUE(test_model::write_test_model(dir, test_model::ModelSize::tiny));
  const int the_world[] = {5, 3, 4};
  testing::ProcessOptions options;
  options.args = {"--model-dir", dir.string()};
  options.input = request(1, test_model::tiny_model_input(), "null") +
                  request(2, test_model::tone_sequence(the_world), "\"en-GB\"") +
                  request(3, {}, "null");
  const testing::ProcessResult result = testing::run_process(ULTRA_WORKER_PROGRAM, options);
  std::filesystem::remove_all(dir);

  EXPECT_EQ(result.exit_status, 0) << result.err;
  const auto lines = testing::lines_of(result.out);
  ASSERT_EQ(lines.size(), 4u) << result.out;
  const auto ready = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(ready["id"], 0);
  EXPECT_EQ(ready["ok"], true);
  EXPECT_EQ(ready["modelRevision"], "73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64");
  const auto first = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(first["id"], 1);
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["text"], test_model::kTinyModelText);
  const auto second = nlohmann::json::parse(lines[2]);
  EXPECT_EQ(second["text"], "the world");
  EXPECT_EQ(second["language"], "en-GB");
  const auto third = nlohmann::json::parse(lines[3]);
  EXPECT_EQ(third["id"], 3);
  EXPECT_EQ(third["text"], "");
}

// A model file that is a FIFO without a writer would block an ordinary open for ever: each of the
// five files in its place is a failed start at once. `timeout` bounds a worker that hangs.
TEST(WorkerEndToEnd, AModelFileThatIsAFifoFailsTheStartAtOnce) {
  const auto dir =
      std::filesystem::path(::testing::TempDir()) / ("worker-fifo-" + std::to_string(::getpid()));
  for (const char* name : {"config.json", "model.safetensors", "model.safetensors.index.json",
                           "tokenizer.model", "vocab.txt"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(test_model::write_test_model(dir, test_model::ModelSize::tiny));
    std::filesystem::remove(dir / name);
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    testing::ProcessOptions options;
    options.args = {"60", ULTRA_WORKER_PROGRAM, "--model-dir", dir.string()};
    options.input = request(1, {}, "null");
    const testing::ProcessResult result = testing::run_process("/usr/bin/timeout", options);
    EXPECT_NE(result.exit_status, 124) << "the worker hung on the FIFO";
    const auto lines = testing::lines_of(result.out);
    if (std::string(name) == "tokenizer.model" || std::string(name) == "vocab.txt") {
      // Files the runtime never reads: the start goes on.
      EXPECT_EQ(result.exit_status, 0) << result.err;
      continue;
    }
    EXPECT_EQ(result.exit_status, 1) << result.err;
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const auto reply = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "model_load_failed");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::worker
