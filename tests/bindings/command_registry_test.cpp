// The command registry against the command tables, and the bound rows against the registry.
#include "bindings/command_registry.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lib/command_table.hpp"

namespace corvane::bindings {
namespace {

// Fixes the registry's order, each command's async flag and the name of its error type. The order
// is part of the contract here: names are compared position by position, and the error types below
// are chosen partly by index, so adding or moving a command means updating the list and the index
// ranges together.
TEST(CommandRegistry, TheSeventyCommandsInRegistryOrder) {
  const std::vector<std::string_view> names = {"reply_editor_dictation",
                                               "get_snapshot",
                                               "start_dictation",
                                               "stop_dictation",
                                               "cancel_dictation",
                                               "start_microphone_check",
                                               "stop_microphone_check",
                                               "open_practice_session",
                                               "renew_practice_session",
                                               "close_practice_session",
                                               "retry_insertion",
                                               "retry_transcription",
                                               "dismiss_error",
                                               "copy_transcript",
                                               "copy_clipboard_recovery",
                                               "search_history",
                                               "get_dictation",
                                               "get_history_stats",
                                               "delete_dictation",
                                               "delete_all_dictations",
                                               "get_settings",
                                               "get_supported_languages",
                                               "list_speech_models",
                                               "select_speech_model",
                                               "update_settings",
                                               "get_onboarding",
                                               "save_onboarding",
                                               "search_dictionary",
                                               "save_dictionary_entry",
                                               "delete_dictionary_entry",
                                               "search_snippets",
                                               "save_snippet",
                                               "delete_snippet",
                                               "list_audio_input_devices",
                                               "get_model_status",
                                               "get_model_download_snapshot",
                                               "get_permission_snapshot",
                                               "request_system_permission",
                                               "get_function_key_tap_status",
                                               "restart_app",
                                               "update_global_shortcut",
                                               "set_shortcut_capture_active",
                                               "insert_text",
                                               "list_scratchpad_notes",
                                               "save_scratchpad_note",
                                               "delete_scratchpad_note",
                                               "ready_scratchpad",
                                               "finish_scratchpad_close",
                                               "expand_scratchpad",
                                               "copy_scratchpad_note",
                                               "copy_text",
                                               "get_notetaker_snapshot",
                                               "get_notetaker_summary_availability",
                                               "list_notetaker_notes",
                                               "create_notetaker_note",
                                               "get_notetaker_note",
                                               "select_notetaker_note",
                                               "open_notetaker_note",
                                               "save_notetaker_note",
                                               "delete_notetaker_note",
                                               "start_notetaker_note",
                                               "pause_notetaker_note",
                                               "stop_notetaker_note",
                                               "retry_notetaker_transcription",
                                               "discard_notetaker_audio",
                                               "ready_notetaker",
                                               "finish_notetaker_close",
                                               "cancel_notetaker_close",
                                               "open_notetaker_audio_settings",
                                               "generate_notetaker_summary"};
  // Any command left out of this set is expected to be synchronous. A misspelt entry therefore
  // shows up as a mismatch on the real command, which the registry marks async while the set does
  // not contain it.
  const std::set<std::string_view> async = {"start_dictation",         "stop_dictation",
                                            "cancel_dictation",        "start_microphone_check",
                                            "stop_microphone_check",   "retry_insertion",
                                            "retry_transcription",     "dismiss_error",
                                            "copy_transcript",         "copy_clipboard_recovery",
                                            "get_supported_languages", "select_speech_model",
                                            "update_settings",         "list_audio_input_devices",
                                            "get_model_status",        "request_system_permission",
                                            "update_global_shortcut",  "insert_text",
                                            "copy_scratchpad_note",    "start_notetaker_note",
                                            "pause_notetaker_note",    "stop_notetaker_note",
                                            "finish_notetaker_close"};
  // Commands whose error type must be the empty text. This is independent of the async set:
  // get_supported_languages and insert_text are in both, while restart_app is only here.
  const std::set<std::string_view> plain = {"get_snapshot",
                                            "get_supported_languages",
                                            "list_speech_models",
                                            "get_model_download_snapshot",
                                            "get_permission_snapshot",
                                            "get_function_key_tap_status",
                                            "restart_app",
                                            "set_shortcut_capture_active",
                                            "insert_text"};
  const auto commands = command_type_registry();
  // Stops the test on a different size, because the loop indexes commands by positions taken from
  // names.
  ASSERT_EQ(commands.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const CommandDescription& c = commands[i];
    EXPECT_EQ(c.name, names[i]) << "position " << i + 1;
    EXPECT_EQ(c.async, async.contains(c.name)) << c.name;
    // The plain set is asked first, so it overrides the ranges. The indices are zero-based: 27 to
    // 29 run from search_dictionary to delete_dictionary_entry, 30 to 32 from search_snippets to
    // delete_snippet, and 51 onwards starts at get_notetaker_snapshot. Everything else falls
    // through to ErrorCode, for example start_dictation at index 2. A command inserted before one
    // of these groups shifts its range by one.
    std::string_view errors = plain.contains(c.name) ? ""
                              : i >= 51              ? "NotetakerError"
                              : i >= 30 && i <= 32   ? "SnippetErrorCode"
                              : i >= 27 && i <= 29   ? "DictionaryErrorCode"
                                                     : "ErrorCode";
    EXPECT_EQ(c.errors, errors) << c.name;
  }
}

// Each underscore goes and the letter after it becomes a capital, so expected_revision gives
// expectedRevision; a name without underscores comes back unchanged. The result has to match the
// JSON key exactly, since argument lookup is case-sensitive.
TEST(CommandRegistry, ArgumentKeysAreTheCamelCaseParameterNames) {
  EXPECT_EQ(argument_key("request_id"), "requestId");
  EXPECT_EQ(argument_key("expected_revision"), "expectedRevision");
  EXPECT_EQ(argument_key("replace_edited"), "replaceEdited");
  EXPECT_EQ(argument_key("limit"), "limit");
}

// The wrapping words "list of" and "or null" are stripped, leaving the name of the type inside.
TEST(CommandRegistry, NamedTypesOfTypeTexts) {
  EXPECT_EQ(named_type("list of DictationRecord"), "DictationRecord");
  EXPECT_EQ(named_type("DictationRecord or null"), "DictationRecord");
  EXPECT_EQ(named_type("AppSettingsPatch"), "AppSettingsPatch");
  // Built-in types have no name to report and give an empty text, including "optional text", where
  // a qualifier precedes the primitive.
  for (std::string_view primitive : {"text", "optional text", "unsigned 64-bit", "null", "none"}) {
    EXPECT_EQ(named_type(primitive), "") << primitive;
  }
}

// Walks both tables in step. The bound rows may leave out registry commands but must keep their
// relative order: next only moves forward, so with rows get_snapshot and stop_dictation it goes
// from 0 to 1 and then to 3. With those two swapped, the search for get_snapshot would start at 3,
// run to the end and fail.
TEST(CommandTable, BoundRowsFollowTheRegistry) {
  const auto commands = command_type_registry();
  std::size_t next = 0;
  for (const CommandRow& row : command_rows()) {
    while (next < commands.size() && commands[next].name != row.name) ++next;
    // Must be an ASSERT: the next line indexes commands with next.
    ASSERT_LT(next, commands.size()) << row.name << " is missing or out of order";
    const CommandDescription& c = commands[next];
    EXPECT_EQ(row.mode == CommandMode::async, c.async) << row.name;
    // Keys are compared as whole lists, so a row must have the same number of keys in the same
    // order as the registry's parameters. The registry stores snake_case names, so request_id has
    // to be converted to requestId before comparing.
    std::vector<std::string> keys;
    for (const auto& p : c.parameters) keys.push_back(argument_key(p.name));
    EXPECT_EQ(std::vector<std::string>(row.argument_keys.begin(), row.argument_keys.end()), keys)
        << row.name;
    // Compares addresses, not contents: lookup must return this very row from the table that
    // command_rows exposes. It also catches a name bound twice. The search above would accept the
    // second row, because next still rests on the same command, but a lookup that returns one row
    // for a name cannot match both addresses.
    EXPECT_EQ(find_command(row.name), &row);
  }
}

// The walk above accepts a table that lacks a command, so this test insists that these four are
// bound. Positions count from one, hence the subtraction: 23 reads commands[22], which is
// list_speech_models in the ordered list, and 36 reads commands[35], get_model_download_snapshot.
TEST(CommandTable, TheSpeechModelRowsAreBoundAtTheirPositions) {
  const auto commands = command_type_registry();
  const std::pair<std::size_t, std::string_view> rows[] = {{23, "list_speech_models"},
                                                           {24, "select_speech_model"},
                                                           {35, "get_model_status"},
                                                           {36, "get_model_download_snapshot"}};
  for (const auto& [position, name] : rows) {
    EXPECT_EQ(commands[position - 1].name, name);
    EXPECT_NE(find_command(name), nullptr) << name << " is not bound";
  }
}

}  // namespace
}  // namespace corvane::bindings
