// The two summary commands through the command table: the common course of a note-taker command
// (window, managed coordinator, arguments, caller check) and a summary made end to end by the
// engine behind its C functions, with the rule-based votes of a platform without a model.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../notetaker/notetaker_world.hpp"
#include "../support/installed_platform.hpp"
#include "bindings_world.hpp"
#include "notetaker/coordinator.hpp"
#include "notetaker/store.hpp"
#include "platform/sim/sim_language_model.hpp"

namespace corvane::bindings::testing {
namespace {

using notetaker::NotetakerPhase;

// Starts with neither a language model nor a coordinator, so a test can see the answers given
// before either exists and add each when it needs it.
class SummaryCommands : public BindingsWorld {
 protected:
  // Without an on-device language model the summary is the built-in extract; a test gives one.
  SummaryCommands() {
    // The facility belongs to the installed platform rather than to this fixture, so it is cleared
    // on the way in as well as on the way out; otherwise a model set by one test could change the
    // answers of the next.
    corvane::testing::use_facility(&platform::Platform::language_model, nullptr);
  }
  ~SummaryCommands() override {
    corvane::testing::use_facility(&platform::Platform::language_model, nullptr);
  }

  // A failed assertion leaves only this function, not the calling test, and `coordinator` then
  // stays null.
  void add_coordinator() {
    add_repository();
    auto repository = services.try_get<store::Repository>();
    ASSERT_TRUE(repository);
    // Capture and speech are scripted and the clock is virtual, so no test here depends on a
    // microphone, a speech model or the passing of real time.
    coordinator = notetaker::start_coordinator(
        *repository, dir / "notetaker-audio", *repository,
        std::make_shared<std::atomic<bool>>(false),
        notetaker::NotetakerServices{notetaker_events,
                                     std::make_shared<notetaker::testing::ScriptedCapture>(),
                                     std::make_shared<notetaker::testing::ScriptedSpeech>(),
                                     std::make_shared<VirtualClock>()});
    // The commands find the coordinator among the managed services. Until this line runs they
    // answer that its state is not managed.
    services.manage(coordinator);
  }

  std::shared_ptr<notetaker::testing::RecordedEvents> notetaker_events =
      std::make_shared<notetaker::testing::RecordedEvents>();
  std::shared_ptr<notetaker::NotetakerCoordinator> coordinator;
};

// No coordinator is added, which shows that this row works without one. A missing model still
// counts as available because the built-in extract takes over, while a model that is present
// reports its own state.
TEST_F(SummaryCommands, AvailabilityForTheNotetakerAndTheHubOnly) {
  EXPECT_EQ(call("get_notetaker_summary_availability", "{}", "notetaker"), ok(R"("available")"));
  EXPECT_EQ(call("get_notetaker_summary_availability", "{}", "hub"), ok(R"("available")"));
  EXPECT_EQ(call("get_notetaker_summary_availability", "{}", "scratchpad"), error(R"("busy")"));
  EXPECT_EQ(call("get_notetaker_summary_availability", "{}", std::nullopt),
            error(R"("current webview is not a WebviewWindow")"));
  auto model = std::make_shared<platform::SimLanguageModel>();
  model->set_availability(platform::LanguageModelAvailability::not_enabled);
  corvane::testing::use_facility(&platform::Platform::language_model, model);
  EXPECT_EQ(call("get_notetaker_summary_availability", "{}", "hub"), ok(R"("not_enabled")"));
}

// Each call gets past one more check than the last: managed state, then arguments, then caller,
// then the note itself. Changing the order of these checks in the command breaks this test.
TEST_F(SummaryCommands, GenerateFollowsTheCommonCourse) {
  const std::string args = R"({"id":"x","replaceEdited":false,"expectedRevision":0})";
  EXPECT_EQ(call("generate_notetaker_summary", args, "hub"),
            error(R"("state not managed for field `coordinator` on command )"
                  R"(`generate_notetaker_summary`. You must call `.manage()` before using this )"
                  R"(command")"));
  add_coordinator();
  EXPECT_EQ(call("generate_notetaker_summary", R"({"id":"x","replaceEdited":false})", "hub"),
            error(R"("invalid args `expectedRevision` for command `generate_notetaker_summary`: )"
                  R"(command generate_notetaker_summary missing required key expectedRevision")"));
  // No note `x` exists, yet the bar hears busy and not `not_found`, so the caller is judged before
  // the note is looked up.
  EXPECT_EQ(call("generate_notetaker_summary", args, "bar"), error(R"("busy")"));
  EXPECT_EQ(call("generate_notetaker_summary", args, "notetaker"), error(R"("not_found")"));
}

TEST_F(SummaryCommands, GenerateMakesTheSummaryOfTheTranscript) {
  add_coordinator();
  auto repository = services.try_get<store::Repository>();
  auto note = notetaker::create_note(*repository);
  ASSERT_TRUE(note);
  const std::string id = note->id;
  // The transcript is written straight into the tables, which spares the test a recording. The
  // segments cover both sources, a gap and a mere greeting, so the extract has something to leave
  // out.
  auto planted = repository->with_connection([&](store::Connection& c) {
    return c.execute_batch(
        "UPDATE notetaker_notes SET locale='en-US' WHERE id='" + id +
        "';"
        "INSERT INTO notetaker_segments(id,note_id,source,start_ms,end_ms,text) VALUES"
        "('s1','" +
        id +
        "','microphone',0,1,'Hello everyone.'),"
        "('s2','" +
        id +
        "','system_audio',1,2,'We agreed to use the larger display at the demo. "
        "Someone should investigate performance. No owner was chosen.'),"
        "('g','" +
        id +
        "','gap',3,3,'Recording resumed'),"
        "('s3','" +
        id + "','microphone',3,4,'I will draft the agenda.')");
  });
  ASSERT_TRUE(planted);
  const auto answer =
      call("generate_notetaker_summary",
           R"({"id":")" + id + R"(","replaceEdited":false,"expectedRevision":0})", "notetaker");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_NE(answer.json.find(R"("note_id":")" + id + "\""), std::string::npos) << answer.json;
  // The command answers with a snapshot before the summary is stored, so the note may be read only
  // once the phase is idle again.
  ASSERT_TRUE(notetaker_events->wait_for([&](const auto&) {
    return notetaker::snapshot(*coordinator).phase == NotetakerPhase::idle;
  })) << "the summary did not finish";
  auto stored = notetaker::load_note(*repository, id);
  ASSERT_TRUE(stored);
  // The greeting and the gap are dropped; the other two segments stay in time order, each under
  // the label of its source.
  EXPECT_EQ(stored->summary,
            "## Meeting highlights\n\n"
            "- System audio: We agreed to use the larger display at the demo. Someone should "
            "investigate performance. No owner was chosen.\n"
            "- Microphone: I will draft the agenda.");
  EXPECT_EQ(stored->summary_status, notetaker::NotetakerSummaryStatus::ready);
  // The new note stood at revision 0, and storing the summary raised it by one.
  EXPECT_EQ(stored->revision, 1);
}

}  // namespace
}  // namespace corvane::bindings::testing
