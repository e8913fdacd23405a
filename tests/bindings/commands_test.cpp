// The bound rows of the command table over the real bodies, on the simulated platform.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "../support/installed_platform.hpp"
#include "audio/devices.hpp"
#include "audio/recorder.hpp"
#include "bindings_world.hpp"
#include "editor_insertion/editor_replies.hpp"
#include "oneshot.hpp"
#include "platform/sim/sim_speech_recognizer.hpp"

namespace corvane::bindings::testing {
namespace {

// Sends commands by name with JSON arguments and compares the answers with the text a page would
// receive. A test starts without managed services, so several first see the error for a missing
// one and then add the repository, the editor replies or the microphone check. Effects outside the
// answer are read back from the simulated surroundings: events from the shell, text from the
// clipboard, a decision from a one-shot channel. Calls within one test build on each other, so
// their order matters.
class Commands : public BindingsWorld {};

TEST_F(Commands, HistoryCommands) {
  // This has to come before add_repository, as the missing service is what the call is meant to
  // report.
  EXPECT_EQ(call("get_history_stats"),
            error(R"("state not managed for field `repository` on command `get_history_stats`. )"
                  R"(You must call `.manage()` before using this command")"));
  add_repository();
  EXPECT_EQ(call("search_history", R"({"query":"","limit":10,"offset":0})"), ok("[]"));
  // The limit is an unsigned 32-bit number. Both -1 and 4294967296, one more than the largest
  // value 4294967295, are refused while the arguments are read, instead of wrapping round to a
  // valid number.
  EXPECT_EQ(call("search_history", R"({"query":"","limit":-1,"offset":0})"),
            error(R"("invalid args `limit` for command `search_history`: invalid value: )"
                  R"(integer `-1`, expected u32")"));
  EXPECT_EQ(call("search_history", R"({"query":"","limit":4294967296,"offset":0})"),
            error(R"("invalid args `limit` for command `search_history`: invalid value: )"
                  R"(integer `4294967296`, expected u32")"));
  // A well-formed id that matches no record is a success with null, not an error.
  EXPECT_EQ(call("get_dictation", R"({"id":"0190a000-0000-7000-8000-000000000000"})"), ok("null"));
  EXPECT_TRUE(call("get_history_stats").ok);
  // Checked before the deletion to show that none of the reads above sent an event.
  EXPECT_TRUE(shell.delivered().empty());
  EXPECT_EQ(call("delete_all_dictations"), ok("null"));
  const auto delivered = shell.delivered();
  // One deletion leads to exactly four deliveries of the same event. The payload is null, so a
  // listener learns that the history changed but not what was removed.
  ASSERT_EQ(delivered.size(), 4u);
  for (const auto& d : delivered) {
    EXPECT_EQ(d.event, "history://changed");
    EXPECT_EQ(d.payload, "null");
  }
}

TEST_F(Commands, SettingsAndOnboarding) {
  add_repository();
  auto settings = call("get_settings");
  ASSERT_TRUE(settings.ok);
  // Only the beginning is compared, which fixes the shortcut as the first key and leaves the other
  // settings free to change.
  EXPECT_TRUE(settings.json.starts_with(R"({"shortcut":)")) << settings.json;
  EXPECT_EQ(
      call("save_onboarding",
           R"({"progress":{"schema_version":2,"current_step":"shortcut","completed":false}})"),
      ok("null"));
  EXPECT_EQ(call("get_onboarding"),
            ok(R"({"schema_version":2,"current_step":"shortcut","completed":false})"));
  // The unknown step is refused as an argument, and the message lists the accepted steps in order.
  // Adding, renaming or reordering a step changes this text.
  EXPECT_EQ(call("save_onboarding", R"({"progress":{"schema_version":2,"current_step":"x",)"
                                    R"("completed":false}})"),
            error(R"("invalid args `progress` for command `save_onboarding`: unknown variant )"
                  R"(`x`, expected one of `welcome`, `microphone`, `languages`, `shortcut`, )"
                  R"(`message`, `email`, `list`, `speed-result`, `time-savings`, `first-use`, )"
                  R"(`complete`")"));
}

TEST_F(Commands, DictionaryAndSnippets) {
  add_repository();
  EXPECT_EQ(call("search_dictionary", R"({"query":"","limit":10})"),
            ok(R"({"items":[],"next_cursor":null})"));
  // A null cursor means the same as the missing cursor in the call before: start at the beginning.
  EXPECT_EQ(call("search_dictionary", R"({"query":"","limit":10,"cursor":null})"),
            ok(R"({"items":[],"next_cursor":null})"));
  auto saved = call("save_dictionary_entry",
                    R"({"input":{"kind":"vocabulary","preferred_text":"Corvane"}})");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_TRUE(saved.json.starts_with(R"({"id":")")) << saved.json;
  // The text differs from the saved entry only in the case of its first letter and still counts as
  // a duplicate.
  EXPECT_EQ(call("save_dictionary_entry",
                 R"({"input":{"kind":"vocabulary","preferred_text":"corvane"}})"),
            error(R"("duplicate_vocabulary")"));
  EXPECT_EQ(call("save_dictionary_entry", R"({"input":{"kind":"vocabulary"}})"),
            error(R"("invalid args `input` for command `save_dictionary_entry`: missing field )"
                  R"(`preferred_text`")"));
  // Any string is accepted as the argument's type, so a malformed cursor gets a short error code
  // and not the "invalid args" text.
  EXPECT_EQ(call("search_dictionary", R"({"query":"","limit":10,"cursor":"not a cursor"})"),
            error(R"("invalid_cursor")"));

  auto snippet = call("save_snippet", R"({"input":{"trigger_text":"my sig",)"
                                      R"("expansion_text":"Best, Ann","enabled":true}})");
  ASSERT_TRUE(snippet.ok) << snippet.json;
  // The query matches inside the trigger "my sig", and this search may leave out the limit.
  auto found = call("search_snippets", R"({"query":"sig"})");
  ASSERT_TRUE(found.ok);
  EXPECT_NE(found.json.find(R"("trigger_text":"my sig")"), std::string::npos) << found.json;
  // Deleting an unknown id is an error, whereas get_dictation answers null for one.
  EXPECT_EQ(call("delete_snippet", R"({"id":"0190a000-0000-7000-8000-000000000000"})"),
            error(R"("not_found")"));
}

TEST_F(Commands, Permissions) {
  EXPECT_EQ(
      call("get_permission_snapshot"),
      ok(R"({"microphone":"granted","accessibility":"granted","input_monitoring":"granted"})"));
  EXPECT_EQ(call("request_system_permission", R"({"kind":"camera"})"),
            error(R"("invalid args `kind` for command `request_system_permission`: unknown )"
                  R"(variant `camera`, expected one of `microphone`, `accessibility`, )"
                  R"(`input_monitoring`")"));
  // The simulated platform has already granted the microphone, as the snapshot above shows, so the
  // request reports that state.
  EXPECT_EQ(call("request_system_permission", R"({"kind":"microphone"})"),
            ok(R"("already_granted")"));
}

TEST_F(Commands, EditorRepliesUseTheShellsWindowNeverTheArguments) {
  EXPECT_EQ(call("reply_editor_dictation", R"({"requestId":"r","accepted":true})"),
            error(R"("state not managed for field `replies` on command `reply_editor_dictation`.)"
                  R"( You must call `.manage()` before using this command")"));
  // The managed object is the host's own, so the pending reply stored through the host below is
  // the one the command finds.
  services.manage(host.editor_replies());
  // The sender goes into the pending reply and the receiver stays here, which lets the test see
  // the decision that the command passes on.
  auto [sender, receiver] = oneshot::channel<bool>();
  **host.editor_replies()->pending.lock() =
      editor_insertion::PendingEditorReply{std::move(sender), "hub", "req-1"};
  // A page in another window cannot answer for the hub by naming it.
  EXPECT_EQ(
      call("reply_editor_dictation",
           R"({"requestId":"req-1","accepted":true,"window":"hub","label":"hub"})", "scratchpad"),
      error(R"("insertion_failed")"));
  // A call without a window gets its own error. Neither this refusal nor the one before may use up
  // the pending reply, or the hub's call below would have nothing to answer.
  EXPECT_EQ(
      call("reply_editor_dictation", R"({"requestId":"req-1","accepted":true})", std::nullopt),
      error(R"("current webview is not a WebviewWindow")"));
  EXPECT_EQ(call("reply_editor_dictation", R"({"requestId":"req-1","accepted":true})", "hub"),
            ok("null"));
  // The deadline is the present moment, so the decision must already be in the channel when the
  // call has returned.
  auto delivered = receiver.receive_until(world.clock, world.clock.now());
  ASSERT_TRUE(delivered.has_value());
  EXPECT_TRUE(*delivered);
}

TEST_F(Commands, InputDevicesComeWithValidNames) {
  platform::sim::SimDevice mic, speakers;
  // The byte C3 opens a two-byte UTF-8 sequence, but a space follows it. The answer carries the
  // replacement character EF BF BD in its place and keeps the space.
  mic.info = {"mic", "mic-uid", std::string("USB \xC3 Mic"), true};
  // The speakers have false where the microphone has true, and they must not appear in the list of
  // inputs.
  speakers.info = {"out", "out-uid", std::string("Speakers"), false};
  audio.add_device(mic);
  audio.add_device(speakers);
  // The default is set by the first field, "mic", while the answer builds its id from the second:
  // "CoreAudio:mic-uid".
  audio.set_default("mic");
  EXPECT_EQ(call("list_audio_input_devices"), ok(R"([{"id":"CoreAudio:mic-uid","name":"USB )"
                                                 "\xEF\xBF\xBD"
                                                 R"( Mic","is_default":true}])"));
}

TEST_F(Commands, SupportedLanguagesComeFromTheSpeechRecognizer) {
  // The three locales cover three cases: fr-FR is kept as it is, xx-XX is left out of the answer,
  // and es_ES comes back with a hyphen as es-ES.
  auto recognizer = std::make_shared<platform::SimSpeechRecognizer>(
      std::vector<std::string>{"fr-FR", "xx-XX", "es_ES"});
  corvane::testing::use_speech_recognizer(recognizer);
  // The raw strings use the delimiter j because the names contain a parenthesis followed by a
  // quote, which would end a plain raw string. The byte escapes stand in literals of their own,
  // since the "a" of "ais" would otherwise be read as another hex digit.
  EXPECT_EQ(call("get_supported_languages"),
            ok(R"j([{"locale":"fr-FR","name":"French (France)","native_name":"Fran)j"
               "\xC3\xA7"
               R"j(ais","short_label":"FR"},{"locale":"es-ES","name":"Spanish (Spain)",)j"
               R"j("native_name":"Espa)j"
               "\xC3\xB1"
               R"j(ol","short_label":"ES"}])j"));
  // A list that cannot be had is the empty list, never an error.
  recognizer->fail_locale_list_with(platform::SpeechRecognizerError::failed);
  EXPECT_EQ(call("get_supported_languages"), ok("[]"));
  // The recognizer was installed through a free function and not through a fixture member, so the
  // test takes it out itself. The checks above do not end the test when they fail, so this line is
  // still reached.
  corvane::testing::use_facility(&platform::Platform::speech_recognizer, nullptr);
}

TEST_F(Commands, MicrophoneCheckNeedsItsService) {
  EXPECT_EQ(call("stop_microphone_check"),
            error(R"("state not managed for field `recorder` on command `stop_microphone_check`.)"
                  R"( You must call `.manage()` before using this command")"));
  audio::AudioRecorder recorder(audio, dir, nullptr, world.clock);
  services.manage(std::make_shared<audio::MicrophoneCheck>(recorder));
  // Stopping when no check was started is a success, so a page may call it without knowing the
  // state.
  EXPECT_EQ(call("stop_microphone_check"), ok("null"));
  EXPECT_EQ(call("start_microphone_check", R"({"deviceId":5})"),
            error(R"("invalid args `deviceId` for command `start_microphone_check`: invalid )"
                  R"(type: integer `5`, expected a string")"));
}

TEST_F(Commands, CopyText) {
  EXPECT_EQ(call("copy_text", R"({"text":"copied"})"), ok("null"));
  EXPECT_EQ(world.desktop.clipboard_text(), "copied");
  // The raw string leaves the escape to the JSON reader, so the decoded text has a zero character
  // between a and b. It is refused, and the clipboard must still hold the earlier text.
  EXPECT_EQ(call("copy_text", R"({"text":"a\u0000b"})"), error(R"("insertion_failed")"));
  EXPECT_EQ(world.desktop.clipboard_text(), "copied");
}

// A host whose window question fails by throwing, as a broken shell might.
class ThrowingHost final : public editor_insertion::InsertionHost {
 public:
  explicit ThrowingHost(Clock& clock) : clock_(clock) {}
  editor_insertion::WindowFocus window_focus(std::string_view) override {
    throw std::runtime_error("window list unavailable");
  }
  bool emit_editor_request(std::string_view,
                           const editor_insertion::LocalDictationRequest&) override {
    return false;
  }
  std::string bundle_identifier() override { return "sh.zarqo.velloth"; }
  Clock& clock() override { return clock_; }
  std::shared_ptr<editor_insertion::EditorReplies> editor_replies() override { return replies_; }

 private:
  // Borrowed, so the clock must outlive the host.
  Clock& clock_;
  std::shared_ptr<editor_insertion::EditorReplies> replies_ =
      std::make_shared<editor_insertion::EditorReplies>();
};

TEST_F(Commands, InsertTextWhoseBodyFailsAnswersAFailedOutcome) {
  ThrowingHost throwing(world.clock);
  // This handle takes the fixture's parts and replaces only the host, so the exception arises
  // within an otherwise ordinary call.
  app_context::AppHandle broken{services, runtime, events, throwing, hooks, app_platform};
  auto call = std::make_shared<SimCall>();
  // The call goes straight to handle_call in order to pass this handle. The local variable also
  // hides the fixture's call method within this test.
  handle_call(broken, Invocation{"hub", "insert_text", R"({"text":"hello"})", reply_into(call)});
  // The exception becomes a successful answer whose status is "failed", so the page can read it
  // like other insertion outcomes.
  EXPECT_EQ(call->wait(30s),
            ok(R"({"status":"failed","reason":"insertion_failed","source_app":null})"));
}

}  // namespace
}  // namespace corvane::bindings::testing
