// The bar's meeting actions as the bar sends them: the installed bar view's menu choices go
// through the C callback to the UI action thread and the blocking pool, and what they do shows
// in the pages' "notetaker://state", in "notetaker://action-error" and in the notetaker window.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../windows/notetaker_app.hpp"
#include "installed_bar.hpp"
#include "lib/notetaker_events.hpp"
#include "native_bar/bar_state.hpp"

namespace corvane::native_bar {
namespace {

using corvane::testing::eventually;

using notetaker::NotetakerError;
using notetaker::NotetakerPhase;

constexpr const char* kActionError = "notetaker://action-error";

// The states go to the pages and the bar as in the application, and to the recorder, whose
// waits the test uses.
class BothEvents final : public notetaker::NotetakerEvents {
 public:
  BothEvents(std::unique_ptr<lib::AppNotetakerEvents> app,
             std::shared_ptr<notetaker::testing::RecordedEvents> recorded)
      : app_(std::move(app)), recorded_(std::move(recorded)) {}
  void state(notetaker::NotetakerSnapshot snapshot) override {
    app_->state(snapshot);
    recorded_->state(std::move(snapshot));
  }
  void changed(std::string_view id) override {
    app_->changed(id);
    recorded_->changed(id);
  }

 private:
  std::unique_ptr<lib::AppNotetakerEvents> app_;
  std::shared_ptr<notetaker::testing::RecordedEvents> recorded_;
};

class BarMeetingActions : public windows::testing::NotetakerApp {
 protected:
  BarMeetingActions() {
    published_events = std::make_shared<BothEvents>(
        std::make_unique<lib::AppNotetakerEvents>(
            events, services, lib::NotetakerBarHooks{[this] { sync_native_bar(app); }, {}}),
        events_);
  }
  void SetUp() override {
    NotetakerApp::SetUp();
    bar.install(app, shell);
    ASSERT_TRUE(shell.settle());
  }
  void TearDown() override {
    NotetakerApp::TearDown();
    bar.remove(app, shell);
  }

  // A choice of the bar's notetaker menu, made on the main thread as the bar makes it.
  void choose(std::uint8_t code) {
    ASSERT_TRUE(shell.on_main([&] { bar.view().notetaker_menu_pressed(code); }));
  }
  bool wait_for_phase(NotetakerPhase wanted) {
    return events_->wait_for([&](const auto&) { return phase() == wanted; });
  }
  bool notetaker_shown() {
    return eventually([&] {
      (void)shell.settle();
      auto window = shell.window("notetaker");
      return window && window->visible && window->focused;
    });
  }
  // The phases the notetaker page was sent, each run of one phase once.
  std::vector<std::string> page_phases() {
    std::vector<std::string> phases;
    for (const std::string& payload : payloads("notetaker", "notetaker://state")) {
      std::string p = nlohmann::json::parse(payload)["phase"];
      if (phases.empty() || phases.back() != p) phases.push_back(p);
    }
    return phases;
  }
  std::optional<std::string> current_note() { return notetaker::snapshot(*coordinator).note_id; }

  testing::InstalledBar bar;
};

TEST_F(BarMeetingActions, OpenNoteMakesANoteCurrentOrKeepsTheCurrentOneAndShowsTheWindow) {
  ASSERT_FALSE(current_note());
  ASSERT_FALSE(shell.window("notetaker")->visible);
  choose(ZARQO_BAR_ACTION_OPEN_NOTETAKER_NOTE);
  ASSERT_TRUE(eventually([&] { return current_note().has_value(); })) << "no note was made current";
  EXPECT_TRUE(notetaker_shown()) << "the notetaker window did not come up";
  const std::string first = *current_note();
  ASSERT_TRUE(notetaker::load_note(*repository, first)) << "the new note is not stored";

  // Again, with the note current: it is loaded, not replaced.
  ASSERT_TRUE(shell.on_main([&] { (void)shell.hide_window("notetaker"); }));
  choose(ZARQO_BAR_ACTION_OPEN_NOTETAKER_NOTE);
  EXPECT_TRUE(notetaker_shown());
  EXPECT_EQ(current_note(), first);
  auto ids = notetaker::search_note_ids(*repository, "");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 1u) << "a second note was created";
  EXPECT_TRUE(payloads("hub", kActionError).empty());
}

TEST_F(BarMeetingActions, PauseResumeAndStopReachTheRecordingAndThePages) {
  record();
  choose(ZARQO_BAR_ACTION_PAUSE_MEETING);
  ASSERT_TRUE(wait_for_phase(NotetakerPhase::paused)) << "the pause did not reach the recording";
  ASSERT_TRUE(eventually([&] {
    (void)shell.settle();
    return bar.read(shell, [](bar::BarView& view) { return view.notetaker_phase() == 2; });
  })) << "the bar does not show the pause";
  choose(ZARQO_BAR_ACTION_RESUME_MEETING);
  ASSERT_TRUE(wait_for_phase(NotetakerPhase::recording)) << "the resume did not record again";
  EXPECT_EQ(capture->starts, 2);
  choose(ZARQO_BAR_ACTION_STOP_MEETING);
  ASSERT_TRUE(wait_for_phase(NotetakerPhase::idle)) << "the stop did not end the recording";
  EXPECT_EQ(capture->stops, 2);

  // The state event reaches the page through the main loop, after the recording is idle.
  ASSERT_TRUE(eventually([&] {
    (void)shell.settle();
    const auto seen = page_phases();
    return !seen.empty() && seen.back() == "idle";
  })) << "the page was not told the recording is idle";
  const std::vector<std::string> phases = page_phases();
  const std::vector<std::string> expected = {"paused", "starting", "recording", "stopping", "idle"};
  // The page saw the start of the first recording too; what the bar did follows it in order.
  auto from = std::find(phases.begin(), phases.end(), "paused");
  ASSERT_NE(from, phases.end());
  std::vector<std::string> tail(from, phases.end());
  std::erase(tail, "processing");  // the stop may pass through processing before idle
  EXPECT_EQ(tail, expected);
  EXPECT_TRUE(payloads("notetaker", kActionError).empty());
}

TEST_F(BarMeetingActions, AFailedActionIsToldToEveryPageThenTheWindowComesUp) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::uint8_t code;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"resume without a current note", [] {}, ZARQO_BAR_ACTION_RESUME_MEETING, R"("not_found")"},
      {"resume refused by the capture",
       [&] {
         record();
         choose(ZARQO_BAR_ACTION_PAUSE_MEETING);
         ASSERT_TRUE(wait_for_phase(NotetakerPhase::paused));
         capture->start_answers.push_back(unexpected(NotetakerError::microphone_denied));
       },
       ZARQO_BAR_ACTION_RESUME_MEETING, R"("microphone_denied")"},
      {"open a current note that is gone",
       [&] {
         ASSERT_TRUE(notetaker::delete_note_rows(*repository, *current_note(),
                                                 notetaker::DeleteMode::delete_note));
       },
       ZARQO_BAR_ACTION_OPEN_NOTETAKER_NOTE, R"("not_found")"},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    ASSERT_TRUE(shell.on_main([&] { (void)shell.hide_window("notetaker"); }));
    choose(c.code);
    ASSERT_TRUE(eventually([&] {
      (void)shell.settle();
      return payloads("hub", kActionError).size() > seen;
    })) << "no action error reached the hub";
    ++seen;
    for (const char* label : {"hub", "notetaker", "scratchpad", "bar"}) {
      EXPECT_EQ(payloads(label, kActionError).back(), c.error) << label;
    }
    EXPECT_TRUE(notetaker_shown()) << "the notetaker window did not come up after the error";
  }
}

}  // namespace
}  // namespace corvane::native_bar
