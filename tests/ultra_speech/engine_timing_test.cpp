// Runs with CORVANE_TIMINGS=1 (set by the build for this test program only).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "engine_fixture.hpp"

namespace corvane::ultra_speech {
namespace {

// "stage event" of every timing line, and whether all came from one thread.
std::vector<std::string> stages(const std::string& captured, bool* one_thread) {
  std::vector<std::string> out;
  std::set<std::string> threads;
  const std::regex line(
      R"(\[corvane-timing\] stage=(\S+) event=(\S+) timestamp_us=\d+ elapsed_us=\d+ (thread=\S+))");
  for (std::sregex_iterator it(captured.begin(), captured.end(), line), end; it != end; ++it) {
    out.push_back((*it)[1].str() + " " + (*it)[2].str());
    threads.insert((*it)[3].str());
  }
  *one_thread = threads.size() <= 1;
  return out;
}

class EngineTiming : public testing::EngineFixture {
 protected:
  void SetUp() override {
    const char* switch_value = std::getenv("CORVANE_TIMINGS");
    if (!switch_value || std::string(switch_value) != "1")
      GTEST_SKIP() << "CORVANE_TIMINGS=1 unset";
    EngineFixture::SetUp();
  }
};

TEST_F(EngineTiming, VerificationAndWorkerStartAreStagesThatEndOnEveryPath) {
  const std::vector<std::string> both = {"asset_verification start", "asset_verification end",
                                         "worker_load start", "worker_load end"};
  bool one_thread = false;
  auto engine = make_engine();

  // No worker program yet: the start fails inside "worker_load".
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(engine->prepare({}));
  EXPECT_EQ(stages(::testing::internal::GetCapturedStderr(), &one_thread), both);
  EXPECT_TRUE(one_thread);

  use_fake_worker("ready\nserve ok\n");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(engine->prepare({}));
  EXPECT_TRUE(engine->prepare({}));  // the worker runs: no stage
  EXPECT_EQ(stages(::testing::internal::GetCapturedStderr(), &one_thread), both);

  // A failed installation never reaches the worker's start.
  engine->cancel();
  std::filesystem::remove_all(model_dir());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(engine->prepare({}));
  EXPECT_EQ(stages(::testing::internal::GetCapturedStderr(), &one_thread),
            (std::vector<std::string>{"asset_verification start", "asset_verification end"}));
}

}  // namespace
}  // namespace corvane::ultra_speech
