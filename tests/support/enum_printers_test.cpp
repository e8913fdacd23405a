// A failing comparison of a named enumeration shows its wire name, whichever test compares it.
#include <gtest/gtest.h>

#include <string>

#include "dictation/snapshot.hpp"
#include "error.hpp"
#include "notetaker/services.hpp"
#include "settings/app_settings.hpp"

namespace corvane {
namespace {

TEST(EnumPrinters, NamedValuesPrintTheirNamesAndOthersTheirNumbers) {
  const std::pair<std::string, std::string> cases[] = {
      {::testing::PrintToString(settings::Appearance::dark), "dark"},
      {::testing::PrintToString(dictation::PhaseStatus::practice_ready), "practice_ready"},
      {::testing::PrintToString(ErrorCode::database_unavailable), "database_unavailable"},
      {::testing::PrintToString(notetaker::NotetakerPhase::error), "error"},
      {::testing::PrintToString(static_cast<settings::Appearance>(7)), "(not a named value: 7)"},
  };
  for (const auto& [printed, expected] : cases) EXPECT_EQ(printed, expected);
}

}  // namespace
}  // namespace corvane
