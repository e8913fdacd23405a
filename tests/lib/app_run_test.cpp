// What the program's arguments ask for (and that the environment asks nothing), and how a start
// ends when its configuration or its shell cannot be built.
#include "lib/app_run.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvane::lib {
namespace {

TEST(RunArguments, OptionsAreOptionsAndAnythingElseIsRefused) {
  using Kind = RunRequest::Kind;
  const struct {
    std::vector<std::string> args;
    Kind kind;
    bool simulated;
    std::string unknown;
  } cases[] = {
      {{"Corvane"}, Kind::run, false, ""},
      {{"Corvane", "--simulated"}, Kind::run, true, ""},
      {{"Corvane", "--help"}, Kind::help, false, ""},
      {{"Corvane", "-h", "--simulated"}, Kind::help, false, ""},
      {{"Corvane", "--simulated", "--frobnicate"}, Kind::unknown, true, "--frobnicate"},
      {{"Corvane", "--Simulated"}, Kind::unknown, false, "--Simulated"},
      {{"Corvane", "notes.txt"}, Kind::unknown, false, "notes.txt"},
      {{"Corvane", ""}, Kind::unknown, false, ""},
  };
  for (const auto& c : cases) {
    const RunRequest request = read_arguments(c.args);
    const std::string named = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(request.kind, c.kind) << named;
    if (c.kind == Kind::run) {
      EXPECT_EQ(request.simulated, c.simulated) << named;
    }
    EXPECT_EQ(request.unknown, c.unknown) << named;
  }
  EXPECT_NE(usage_text().find("--simulated"), std::string::npos);
  EXPECT_EQ(usage_text().find("Environment"), std::string::npos) << usage_text();
}

// The simulated run is asked for on the command line only.
TEST(RunArguments, NoEnvironmentVariableMakesTheRunSimulated) {
  ::setenv("CORVANE_SIMULATED", "1", 1);
  EXPECT_FALSE(read_arguments({"Corvane"}).simulated);
  ::unsetenv("CORVANE_SIMULATED");
}

TEST(RunStartDeathTest, AConfigurationThatCannotBeBuiltEndsWithStatus101) {
  std::vector<platform::EmbeddedAsset> assets(frontend_assets().begin(), frontend_assets().end());
  assets.pop_back();  // not the five files
  EXPECT_EXIT(std::exit(run_app({"Corvane", "--simulated"}, assets)),
              ::testing::ExitedWithCode(101),
              "^Corvane: the generated configuration failed during creation: ");
}

TEST(RunStartDeathTest, AShellThatCannotBeBuiltEndsTheProgramSayingWhy) {
  // The simulated shell has no data directory without either variable.
  EXPECT_EXIT(
      {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("HOME");
        std::exit(run_app({"Corvane", "--simulated"}));
      },
      ::testing::KilledBySignal(SIGABRT),
      "^Corvane failed to build: neither XDG_DATA_HOME nor HOME names a directory");
}

}  // namespace
}  // namespace corvane::lib
