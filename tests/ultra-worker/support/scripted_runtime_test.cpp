/*
 * Checks the script parser alone: no action is run and no model is loaded. One test covers
 * accepted scripts, the other scripts that must give an error.
 */
#include "scripted_runtime.hpp"

#include <gtest/gtest.h>

namespace corvane::worker::scripted {
namespace {

using Kind = Action::Kind;

TEST(ScriptedRuntime, ParsesStepsAndLoadActions) {
  // Spaces after ";" are dropped, while the text action keeps its own ";" and its placeholder
  // unexpanded.
  auto step = parse_actions("stdout noise {call};  sleep 20; text a; b {count}", false);
  ASSERT_TRUE(step) << step.error();
  ASSERT_EQ(step->size(), 3u);
  EXPECT_EQ((*step)[0].kind, Kind::stdout_line);
  EXPECT_EQ((*step)[0].argument, "noise {call}");
  EXPECT_EQ((*step)[1].kind, Kind::sleep);
  EXPECT_EQ((*step)[1].number, 20);
  EXPECT_EQ((*step)[2].kind, Kind::text);
  EXPECT_EQ((*step)[2].argument, "a; b {count}");

  auto load = parse_actions("stderr hi;rate 8000;fail", true);
  ASSERT_TRUE(load) << load.error();
  ASSERT_EQ(load->size(), 3u);
  EXPECT_EQ((*load)[1].kind, Kind::rate);
  EXPECT_EQ((*load)[1].number, 8000);
  EXPECT_EQ((*load)[2].kind, Kind::fail);

  auto empty = parse_actions("", false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ScriptedRuntime, RefusesScriptsItCannotRun) {
  // The first two lack a usable number, "jump" is unknown, and the rest are valid words in the
  // wrong mode.
  for (auto [text, loading] :
       {std::pair{"sleep soon", false}, std::pair{"exit", false}, std::pair{"jump 3", false},
        std::pair{"fail", false}, std::pair{"rate 8000", false}, std::pair{"text hi", true},
        std::pair{"refuse no", true}}) {
    EXPECT_FALSE(parse_actions(text, loading)) << text;
  }
}

}  // namespace
}  // namespace corvane::worker::scripted
