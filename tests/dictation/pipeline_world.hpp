// The dictation world with a simulated desktop: a notes application whose empty field has the
// focus, so insertions really land, plus helpers for the settings, the history table and a
// stopped recording. For the pipeline, recovery and control-thread tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../support/sim_world.hpp"
#include "dictation/capture.hpp"
#include "dictation_fixture.hpp"
#include "settings/store.hpp"
#include "store/repository.hpp"

namespace corvane::dictation::testing {

inline constexpr std::int32_t kNotesPid = 900;

// The desktop is a base, so it outlives every target and observer the coordinator captured.
class PipelineWorld : public corvane::testing::SimWorld, public DictationWorld {
 public:
  explicit PipelineWorld(bool with_microphone = true) {
    desktop.add_application(kNotesPid, "Notes", "org.example.notes");
    desktop.set_frontmost(kNotesPid);
    desktop.user_copies({platform::sim::SimDesktop::text_item("user clip")});
    field_ = desktop.add_field(kNotesPid, u"", {0, 0});
    if (with_microphone) add_microphone(0.5f);
  }

  // A recording of about a second, stopped and at its transcribing revision, its targets
  // captured.
  RecordingToTranscribe stopped_recording() {
    auto stopped = stop_recording();
    EXPECT_TRUE(wait_for_targets(stopped.targets));
    return stopped;
  }
  // As stopped_recording, while its targets may still be captured.
  RecordingToTranscribe stop_recording() {
    auto started = start(1000ms);
    EXPECT_TRUE(started);
    reach_hold();
    auto stopped = capture_stop(*coordinator_);
    EXPECT_TRUE(stopped && *stopped);
    if (!stopped || !*stopped) throw std::runtime_error("no recording");
    return std::move(**stopped);
  }

  std::u16string field_text() { return desktop.field_text(field_); }

  void change_settings(const std::function<void(settings::AppSettings&)>& change) {
    auto loaded = settings::load_app_settings(*repository_);
    ASSERT_TRUE(loaded);
    change(*loaded);
    ASSERT_TRUE(settings::save_app_settings(*repository_, *loaded));
  }

  void exec(const std::string& sql) {
    auto done =
        repository_->with_connection([&](store::Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(done) << sql;
  }

  std::int64_t history_rows() { return int_of("SELECT count(*) FROM dictations"); }
  std::optional<std::string> history_status(const std::string& id) {
    return text_of("SELECT insertion_status FROM dictations WHERE id = '" + id + "'");
  }

  std::int64_t int_of(const std::string& sql) {
    auto value = repository_->with_connection([&](store::Connection& c) {
      return c.query_row(sql, {}, [](store::Statement& row) { return row.column_int64(0); });
    });
    EXPECT_TRUE(value) << sql;
    return value ? *value : -1;
  }
  // The first row's text value; none without a row or for NULL.
  std::optional<std::string> text_of(const std::string& sql) {
    auto value = repository_->with_connection([&](store::Connection& c) {
      return c.query_row(sql, {},
                         [](store::Statement& row) { return row.column_optional_text(0); });
    });
    return value ? *value : std::nullopt;
  }

  bool exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

 private:
  platform::sim::SimDesktop::FieldId field_ = 0;
};

}  // namespace corvane::dictation::testing
