/*
 * Pins the JSON text of a download snapshot and the rule that turns the recorded snapshot into the
 * reported one. The rule takes the record, the selected engine's name and a callback that yields a
 * status. Each table row says whether the callback may run and which phase and error come out,
 * while the byte counts must pass through unchanged.
 */
#include "model_store/download_snapshot.hpp"

#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace corvane::model_store {
namespace {

using Phase = ModelDownloadPhase;

TEST(ModelDownloadSnapshot, JsonForm) {
  // An absent error is written as null rather than left out, so the object has the same four keys
  // in both cases.
  EXPECT_EQ(
      json::to_text(ModelDownloadSnapshot{Phase::downloading, 10, 744'913'219, std::nullopt}),
      R"({"phase":"downloading","downloaded_bytes":10,"total_bytes":744913219,"error":null})");
  EXPECT_EQ(json::to_text(ModelDownloadSnapshot{Phase::failed, 0, 5, ErrorCode::disk_full}),
            R"({"phase":"failed","downloaded_bytes":0,"total_bytes":5,"error":"disk_full"})");
}

TEST(ModelDownloadSnapshot, ReportedRecordFollowsTheSelectedEngine) {
  // For the apple/ rows the phase becomes ready while a recorded error stays: failed with busy
  // gives ready with busy. For the other engine the status counts once the record is ready, so
  // "loading" gives verifying.
  struct Case {
    const char* selected;
    Phase recorded;
    const char* status;  // nullptr: must not be asked
    Phase reported;
    std::optional<ErrorCode> error;
  } cases[] = {
      {"apple/dictation-transcriber", Phase::failed, nullptr, Phase::ready, ErrorCode::busy},
      {"apple/dictation-transcriber", Phase::missing, nullptr, Phase::ready, std::nullopt},
      {"vezarazud/rerivide-derir", Phase::ready, "ready", Phase::ready, std::nullopt},
      {"vezarazud/rerivide-derir", Phase::ready, "loading", Phase::verifying, std::nullopt},
      {"vezarazud/rerivide-derir", Phase::ready, "checking", Phase::verifying, std::nullopt},
      {"vezarazud/rerivide-derir", Phase::ready, "repair_needed", Phase::failed,
       ErrorCode::model_load},
      {"vezarazud/rerivide-derir", Phase::downloading, nullptr, Phase::downloading, std::nullopt},
      {"vezarazud/rerivide-derir", Phase::failed, nullptr, Phase::failed, ErrorCode::busy},
  };
  for (const auto& c : cases) {
    const std::optional<ErrorCode> recorded_error =
        c.recorded == Phase::failed ? std::optional(ErrorCode::busy) : std::nullopt;
    // The flag shows whether the callback ran, which the reported phase alone could not prove.
    bool asked = false;
    auto reported = reported_download_snapshot(
        ModelDownloadSnapshot{c.recorded, 42, 100, recorded_error}, c.selected, [&] {
          asked = true;
          return std::string_view(c.status ? c.status : "");
        });
    SCOPED_TRACE(std::string(c.selected) + " " +
                 std::string(model_download_phase_name(c.recorded)));
    EXPECT_EQ(asked, c.status != nullptr);
    EXPECT_EQ(reported.phase, c.reported);
    EXPECT_EQ(reported.error, c.error);
    EXPECT_EQ(reported.downloaded_bytes, 42u);
    EXPECT_EQ(reported.total_bytes, 100u);
  }
}

}  // namespace
}  // namespace corvane::model_store
