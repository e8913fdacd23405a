// The note-taker's 19 rows of the command table as the pages call them: every one answers a
// window other than the notetaker and the hub with busy after its arguments were obtained, bad
// arguments are refused with the dispatch's text first, and every row answers through dispatch.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>

#include "../support/eventually.hpp"
#include "../windows/notetaker_app.hpp"
#include "platform/sim/sim_opener.hpp"

namespace corvane::bindings {
namespace {

using windows::testing::NotetakerApp;

// Puts a recording opener under the note-taker application, so a test can tell from `opened()`
// whether a row really reached the desktop. GoogleTest builds a new fixture for each test, so that
// list starts empty every time.
class NotetakerRows : public NotetakerApp {
 protected:
  void SetUp() override {
    // The opener has to be in place before the base `SetUp` runs, so that whatever is built there
    // from `app_platform` meets this one.
    app_platform.opener = opener;
    NotetakerApp::SetUp();
  }
  // Created with the fixture object itself, hence already non-null when `SetUp` hands it over.
  std::shared_ptr<platform::SimOpener> opener = std::make_shared<platform::SimOpener>();
};

// Each row with arguments that decode.
const std::pair<const char*, const char*> kCalls[] = {
    {"get_notetaker_snapshot", "{}"},
    {"get_notetaker_summary_availability", "{}"},
    {"list_notetaker_notes", R"({"query":""})"},
    {"create_notetaker_note", "{}"},
    {"get_notetaker_note", R"({"id":"n"})"},
    {"select_notetaker_note", R"({"id":"n"})"},
    {"open_notetaker_note", R"({"id":"n"})"},
    {"save_notetaker_note", R"({"input":{"id":"n","expected_revision":0,"title":"T"}})"},
    {"delete_notetaker_note", R"({"id":"n"})"},
    {"start_notetaker_note", R"({"id":"n"})"},
    {"pause_notetaker_note", "{}"},
    {"stop_notetaker_note", "{}"},
    {"retry_notetaker_transcription", R"({"id":"n"})"},
    {"discard_notetaker_audio", R"({"id":"n"})"},
    {"ready_notetaker", "{}"},
    {"finish_notetaker_close", R"({"quit":true,"requestId":0})"},
    {"cancel_notetaker_close", R"({"requestId":0})"},
    {"open_notetaker_audio_settings", "{}"},
    {"generate_notetaker_summary", R"({"id":"n","replaceEdited":false,"expectedRevision":0})"},
};

// Takes the state first, makes 2 x 19 = 38 refused calls, then compares. The ids in the table need
// not exist, because the caller check is expected to answer before a note is looked up.
TEST_F(NotetakerRows, EveryRowAnswersAnyOtherWindowBusyAndChangesNothing) {
  // A selected note makes the snapshot differ from an empty one, so a row that cleared or replaced
  // the selection would show in the comparison below.
  const std::string id = notetaker::create_note(*repository)->id;
  ASSERT_TRUE(notetaker::select_note(*coordinator, id));
  const auto before = notetaker::snapshot(*coordinator);
  // Guards the list above against losing an entry, which would silently narrow the test. It does
  // not count the command table, so a new note-taker row has to be added to `kCalls` by hand.
  ASSERT_EQ(std::size(kCalls), 19u);
  for (const char* window : {"scratchpad", "bar"}) {
    for (const auto& [command, args] : kCalls) {
      EXPECT_EQ(call(window, command, args), error("\"busy\"")) << command << " from " << window;
    }
  }
  EXPECT_EQ(notetaker::snapshot(*coordinator), before);
  // The empty query matches every note. Still one means that `create_notetaker_note` was refused
  // before it added another.
  EXPECT_EQ(int(notetaker::search_note_ids(*repository, "")->size()), 1);
  EXPECT_FALSE(notetaker_state->notetaker_ready || notetaker_state->hub_ready);
  EXPECT_TRUE(opener->opened().empty());
  EXPECT_EQ(capture->starts, 0);
}

// The hub passes the caller check and the scratchpad does not, yet both must get the same text:
// that is what proves decoding comes first.
TEST_F(NotetakerRows, BadArgumentsAreRefusedBeforeTheCallerCheck) {
  // The cases cover a missing key, a wrong type and a value out of range. 9223372036854775808 is
  // 2^63, one more than the largest i64, and -1 is an integer but no u64, so it is an invalid
  // value where the string "1" is an invalid type.
  const struct {
    const char* command;
    const char* args;
    // Written as it stands inside the JSON string of the answer: quotes are already escaped, and
    // only the outer pair is added when comparing.
    const char* answer;
  } cases[] = {
      {"start_notetaker_note", "{}",
       "invalid args `id` for command `start_notetaker_note`: command start_notetaker_note "
       "missing required key id"},
      {"finish_notetaker_close", R"({"quit":true,"requestId":"1"})",
       "invalid args `requestId` for command `finish_notetaker_close`: invalid type: string "
       "\\\"1\\\", expected u64"},
      {"finish_notetaker_close", R"({"quit":true,"requestId":-1})",
       "invalid args `requestId` for command `finish_notetaker_close`: invalid value: integer "
       "`-1`, expected u64"},
      {"finish_notetaker_close", R"({"requestId":1})",
       "invalid args `quit` for command `finish_notetaker_close`: command finish_notetaker_close "
       "missing required key quit"},
      {"generate_notetaker_summary",
       R"({"id":"n","replaceEdited":false,"expectedRevision":9223372036854775808})",
       "invalid args `expectedRevision` for command `generate_notetaker_summary`: invalid value: "
       "integer `9223372036854775808`, expected i64"},
      {"save_notetaker_note", R"({"input":{"id":"n"}})",
       "invalid args `input` for command `save_notetaker_note`: missing field "
       "`expected_revision`"},
  };
  for (const auto& k : cases) {
    for (const char* window : {"scratchpad", "hub"}) {
      EXPECT_EQ(call(window, k.command, k.args), error(std::string("\"") + k.answer + "\""))
          << k.command << " " << k.args << " from " << window;
    }
  }
  // A signed revision of -1 passes the dispatch; the body judges it.
  EXPECT_EQ(call("scratchpad", "generate_notetaker_summary",
                 R"({"id":"n","replaceEdited":false,"expectedRevision":-1})"),
            error("\"busy\""));
}

// One note goes through its whole life here, so the order matters: the snapshot is read before
// recording starts, the later revisions depend on the one save, and the deletion comes last
// because the other rows need the note.
TEST_F(NotetakerRows, EveryRowAnswersThroughDispatch) {
  auto created = call("notetaker", "create_notetaker_note");
  ASSERT_TRUE(created.ok) << created.json;
  const auto note = nlohmann::json::parse(created.json);
  const std::string id = note["id"];
  const std::string with_id = R"({"id":")" + id + R"("})";
  // Reading the note back must give the very bytes that creating it gave, and the list is those
  // bytes in brackets.
  EXPECT_EQ(call("hub", "get_notetaker_note", with_id), ok(created.json));
  EXPECT_EQ(call("hub", "list_notetaker_notes", R"({"query":""})"), ok("[" + created.json + "]"));
  // Nothing has selected the note yet, so finding its id here shows that creating it through the
  // command also selects it.
  EXPECT_EQ(call("hub", "get_notetaker_snapshot"),
            ok(R"({"note_id":")" + id +
               R"(","phase":"idle","elapsed_ms":0,"microphone_active":false,)"
               R"("system_audio_active":false,"error":null})"));
  EXPECT_TRUE(call("hub", "select_notetaker_note", with_id).ok);
  EXPECT_TRUE(call("hub", "open_notetaker_note", with_id).ok);

  // The input may also come as an array in field order instead of an object. The title is trimmed
  // on saving, so "  Standup  " is stored as "Standup".
  auto saved = call("notetaker", "save_notetaker_note",
                    R"({"input":[")" + id + R"(",0,"  Standup  ",null,null]})");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(nlohmann::json::parse(saved.json)["title"], "Standup");
  // The save above moved the revision past 0, so expecting 0 again is refused. This call uses the
  // object form.
  EXPECT_EQ(call("notetaker", "save_notetaker_note",
                 R"({"input":{"id":")" + id + R"(","expected_revision":0,"title":"x"}})"),
            error("\"stale_result\""));

  auto started = call("notetaker", "start_notetaker_note", with_id);
  ASSERT_TRUE(started.ok) << started.json;
  EXPECT_EQ(nlohmann::json::parse(started.json)["phase"], "recording");
  // Asked while another note is recording: the unknown id decides the answer, not the running
  // recording.
  EXPECT_EQ(call("notetaker", "start_notetaker_note", R"({"id":"missing"})"),
            error("\"not_found\""));
  auto paused = call("notetaker", "pause_notetaker_note");
  ASSERT_TRUE(paused.ok) << paused.json;
  // The reply to pause does not promise that the phase has changed already, so the test waits
  // until it reads as paused before it stops the recording.
  ASSERT_TRUE(events_->wait_for(
      [this](const auto&) { return phase() == notetaker::NotetakerPhase::paused; }));
  auto stopped = call("hub", "stop_notetaker_note");
  ASSERT_TRUE(stopped.ok) << stopped.json;
  EXPECT_EQ(nlohmann::json::parse(stopped.json)["phase"], "idle");

  auto retried = call("hub", "retry_notetaker_transcription", with_id);
  ASSERT_TRUE(retried.ok) << retried.json;
  EXPECT_EQ(call("hub", "discard_notetaker_audio", with_id), ok("null"));
  EXPECT_EQ(call("hub", "ready_notetaker"), ok("null"));
  EXPECT_EQ(call("hub", "cancel_notetaker_close", R"({"requestId":3})"), ok("null"));
  EXPECT_EQ(call("hub", "finish_notetaker_close", R"({"quit":true,"requestId":3})"), ok("null"));
  EXPECT_EQ(call("hub", "open_notetaker_audio_settings"), ok("null"));
  EXPECT_EQ(opener->opened().size(), 1u);
  auto availability = call("hub", "get_notetaker_summary_availability");
  ASSERT_TRUE(availability.ok) << availability.json;
  // Only the type is checked, which keeps the test independent of the availability the fixture's
  // platform reports.
  EXPECT_TRUE(nlohmann::json::parse(availability.json).is_string()) << availability.json;
  // The note has no transcript text, so the row refuses instead of starting a summary.
  EXPECT_EQ(call("hub", "generate_notetaker_summary",
                 R"({"id":")" + id + R"(","replaceEdited":false,"expectedRevision":1})"),
            error("\"empty_transcript\""));
  EXPECT_EQ(call("hub", "delete_notetaker_note", with_id), ok("null"));
  EXPECT_EQ(call("hub", "get_notetaker_note", with_id), error("\"not_found\""));
}

// The desktop's settings program may take a while to start (seconds when the program was started
// over D-Bus): the page's call waits for it, the main loop does not, and other calls are answered
// meanwhile.
TEST_F(NotetakerRows, OpeningTheAudioSettingsDoesNotHoldTheMainLoop) {
  // Holds the opener between two promises: `entered` tells the test that the call has arrived, and
  // `released` keeps it there until the test lets go.
  class HeldOpener final : public platform::SimOpener {
   public:
    expected<platform::SettingsOpened, platform::SettingsError> open_settings(
        platform::SettingsPane pane) override {
      // A promise can be set only once, so this opener serves a single call; a second would throw.
      entered.set_value();
      (void)released.wait_for(corvane::testing::kPatience);
      returned = true;
      return SimOpener::open_settings(pane);
    }
    std::promise<void> entered;
    std::promise<void> release;
    // Must stay declared after `release`, since members are initialised in declaration order and
    // this one takes its future.
    std::shared_future<void> released = release.get_future().share();
    // Atomic because the opener's thread writes it while the test's thread reads it.
    std::atomic<bool> returned{false};
  };
  auto held = std::make_shared<HeldOpener>();
  app_platform.opener = held;
  auto entered = held->entered.get_future();
  auto pending = shell.invoke_as("hub", "open_notetaker_audio_settings", "{}");
  // Had the opener run on the main loop, `invoke_as` would have come back only after the bounded
  // wait, with this flag set.
  EXPECT_FALSE(held->returned) << "the call waited for the opener on the main loop";
  ASSERT_EQ(entered.wait_for(corvane::testing::kPatience), std::future_status::ready)
      << "the opener was never called";
  EXPECT_TRUE(call("hub", "get_notetaker_snapshot").ok);
  // A wait of zero only asks whether the answer is there.
  EXPECT_FALSE(pending->wait(std::chrono::milliseconds(0))) << "answered before the opener ended";
  held->release.set_value();
  EXPECT_EQ(pending->wait(std::chrono::seconds(30)), ok("null"));
  EXPECT_EQ(held->opened().size(), 1u);
}

}  // namespace
}  // namespace corvane::bindings
