// What the program's arguments and the environment switch ask for.
#include "lib/app_run.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace corvane::lib {
namespace {

TEST(RunArguments, OptionsAreOptionsAndAnythingElseIsRefused) {
  ::unsetenv("CORVANE_SIMULATED");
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
  EXPECT_NE(usage_text().find("CORVANE_SIMULATED=1"), std::string::npos);
}

TEST(RunArguments, TheEnvironmentSwitchSimulatesOnlyWhenItIsOne) {
  for (const auto& [value, simulated] :
       std::vector<std::pair<const char*, bool>>{{"1", true}, {"0", false}, {"yes", false}}) {
    ::setenv("CORVANE_SIMULATED", value, 1);
    EXPECT_EQ(read_arguments({"Corvane"}).simulated, simulated) << value;
  }
  ::unsetenv("CORVANE_SIMULATED");
}

}  // namespace
}  // namespace corvane::lib
