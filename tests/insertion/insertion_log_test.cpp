// Where the insertion engine's lines go: to an installed sink whole; without one, a failed read
// reaches standard error always, and the step lines (some ten per dictation) only where the
// timing switch asks for them.
#include "insertion/insertion_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/timing_switch.hpp"

namespace corvane::native {
namespace {

void log_one_of_each(const platform::Platform& services) {
  log_stage(services, "confirmed", 42, 1);
  log_read_failure(services, "value", platform::AccessStatus::timed_out);
  // A missing value is no failure: never logged.
  log_read_failure(services, "value", platform::AccessStatus::no_value);
}

TEST(InsertionLog, AnInstalledSinkTakesEveryLine) {
  std::vector<std::string> lines;
  platform::Platform services;
  services.log = [&](std::string_view line) { lines.emplace_back(line); };
  ::testing::internal::CaptureStderr();
  log_one_of_each(services);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lines, (std::vector<std::string>{"stage=confirmed pid=42 status=1",
                                             "AX read attribute=value status=-5"}));
}

TEST(InsertionLog, WithoutASinkStepLinesReachStandardErrorOnlyWithTheTimingSwitch) {
  platform::Platform services;
  ::testing::internal::CaptureStderr();
  log_one_of_each(services);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string failure = "insertion: AX read attribute=value status=-5\n";
  const std::string step = "insertion: stage=confirmed pid=42 status=1\n";
  EXPECT_EQ(err, timing_switch_on() ? step + failure : failure)
      << "CORVANE_TIMINGS is " << (timing_switch_on() ? "on" : "off");
}

}  // namespace
}  // namespace corvane::native
