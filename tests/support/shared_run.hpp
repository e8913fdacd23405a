// A suite of desktop tests that share one run of the real shell: a shell runs once per process
// (GTK and the web context are the process's), so the run takes every step in the suite's set-up,
// keeps what each step found, and each test checks one behaviour from it. `Record` is made and its
// `run()` called once, in the Xvfb session only; elsewhere every test of the suite is skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane::testing {

template <typename Record>
class SharedRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("CORVANE_EXPECT_DISPLAY")) return;
    run_ = new Record();
    run_->run();
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  void SetUp() override {
    if (!run_) GTEST_SKIP() << "needs the Xvfb session";
  }

  static inline Record* run_ = nullptr;
};

}  // namespace corvane::testing
