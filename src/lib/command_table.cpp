/*
 * Binds the command names that pages call to functions of the core modules and routes each call to
 * its row. The shell calls the function made by command_handler, which packs the call into an
 * Invocation; invoke_handler finds the row by name and hands the invocation over. handle_call
 * takes the same path but answers an unknown name itself. The rows are built once, at first use,
 * and stay unchanged, so spans and row pointers remain valid. The boundary's type descriptions are
 * collected from these same rows, so a new row can change them too.
 */
#include "lib/command_table.hpp"

#include <vector>

#include "audio/devices.hpp"
#include "dictation/cancel.hpp"
#include "dictation/capture.hpp"
#include "dictation/coordinator.hpp"
#include "dictation/pipeline.hpp"
#include "dictation/practice_registry.hpp"
#include "dictation/recovery.hpp"
#include "dictionary/entry.hpp"
#include "dictionary/store.hpp"
#include "editor_insertion/editor_replies.hpp"
#include "editor_insertion/router.hpp"
#include "history/store.hpp"
#include "lib/boundary_types.hpp"
#include "lib/restart.hpp"
#include "notetaker/commands.hpp"
#include "notetaker/summary_requests.hpp"
#include "permissions/permissions.hpp"
#include "scratchpad/copy.hpp"
#include "scratchpad/notes.hpp"
#include "scratchpad/window_commands.hpp"
#include "settings/onboarding.hpp"
#include "settings/store.hpp"
#include "settings/supported_languages.hpp"
#include "settings_update/commands.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/tap.hpp"
#include "snippets/store.hpp"
#include "store/repository.hpp"
#include "transcription/model_commands.hpp"
#include "windows/close_states.hpp"
#include "windows/notetaker_commands.hpp"

namespace corvane::bindings {

namespace {

using dictation::DictationCoordinator;
using dictation::PracticeRegistry;
using editor_insertion::EditorReplies;
using store::Repository;

// The quoted names are not unique: "coordinator" is used for the dictation and the notetaker
// coordinator, and "state" for two window states. Choose a constant by its type, not by its text.
const Service<Repository> kRepository{"repository"};
const Service<DictationCoordinator> kCoordinator{"coordinator"};
const Service<PracticeRegistry> kPracticeRegistry{"registry"};
const Service<audio::MicrophoneCheck> kMicrophoneCheck{"recorder"};
// kTranscriber and kEngine have the same service type and differ only in the name, which follows
// the row that uses them.
const Service<transcription::SpeechModelRegistry> kTranscriber{"transcriber"};
const Service<transcription::SpeechModelRegistry> kEngine{"engine"};
const Service<model_store::ModelStore> kStore{"store"};
const Service<windows::ScratchpadWindowState> kScratchpadState{"state"};
const Service<notetaker::NotetakerCoordinator> kNotetaker{"coordinator"};
// The same service and name as kNotetaker in its shared form. The rows that start a note, retry
// its transcription and generate its summary take this one; the other rows that need the notetaker
// coordinator take kNotetaker.
const SharedService<notetaker::NotetakerCoordinator> kNotetakerCoordinator{{"coordinator"}};
const Service<windows::NotetakerWindowState> kNotetakerState{"state"};
// Used for dictations, dictionary entries, snippets and both kinds of notes. All are plain text
// here, so the compiler cannot catch an id passed to the wrong kind of row.
const Arg<std::string> kId{"id"};
const Arg<std::string> kQuery{"query"};
const Arg<std::string> kText{"text"};
const Arg<std::uint32_t> kLimit{"limit"};
const Arg<std::string> kSessionId{"sessionId"};
const Arg<std::optional<std::string>> kDeviceId{"deviceId"};
// A number, for the notetaker's close commands. reply_editor_dictation also has a "requestId", but
// reads it as text, so it declares its own Arg and cannot share this one.
const Arg<std::uint64_t> kRequestId{"requestId"};

// The answers of bodies that throw, where a command has one of its own.
Answer empty_list() { return Answer::success("[]"); }
// A successful answer whose value is a failed outcome, so the page reads the failure from the
// result. insertion_failed below reports the same code as an error answer instead.
Answer insertion_failed_outcome() {
  return Answer::success(json::to_text(
      editor_insertion::InsertionOutcome::failed(ErrorCode::insertion_failed, std::nullopt)));
}
Answer insertion_failed() { return Answer::error_code(ErrorCode::insertion_failed); }

// Each row gives the page's name for the command, the function to run, and then one source for
// each parameter, in the function's own order. A source is the app, the calling window, a service
// or a named argument. Names must be unique, because find_command stops at the first match and
// would never reach a second row with the same name.
std::vector<CommandRow> build_rows() {
  // The pages list the commands in this order.
  std::vector<CommandRow> rows;
  rows.push_back(sync_command("reply_editor_dictation", editor_insertion::reply_editor_dictation,
                              CallingWindow{}, Service<EditorReplies>{"replies"},
                              Arg<std::string>{"requestId"}, Arg<bool>{"accepted"}));
  rows.push_back(sync_command("get_snapshot", dictation::snapshot, kCoordinator));
  rows.push_back(async_command("start_dictation", dictation::start_dictation, kCoordinator,
                               kRepository, kDeviceId));
  // The page's name and the function's name differ here. Only the quoted name is compared with a
  // call, so the function can be renamed without touching the pages, but the string cannot.
  rows.push_back(async_command("stop_dictation", dictation::finish_recording, kCoordinator));
  rows.push_back(async_command("cancel_dictation", dictation::cancel, kCoordinator));
  // Takes the caller's label, where the practice session rows below take the calling window
  // itself.
  rows.push_back(async_command("start_microphone_check", audio::start_microphone_check,
                               CallerLabel{}, kMicrophoneCheck, kDeviceId));
  rows.push_back(
      async_command("stop_microphone_check", audio::stop_microphone_check, kMicrophoneCheck));
  rows.push_back(sync_command("open_practice_session", dictation::open_practice_session,
                              CallingWindow{}, kPracticeRegistry, kSessionId));
  rows.push_back(sync_command("renew_practice_session", dictation::renew_practice_session,
                              CallingWindow{}, kPracticeRegistry, kSessionId));
  rows.push_back(sync_command("close_practice_session", dictation::close_practice_session,
                              CallingWindow{}, kPracticeRegistry, kSessionId));
  rows.push_back(async_command("retry_insertion", dictation::retry_insertion, kCoordinator));
  rows.push_back(
      async_command("retry_transcription", dictation::retry_transcription, kCoordinator));
  rows.push_back(async_command("dismiss_error", dictation::dismiss_error, kCoordinator));
  rows.push_back(async_command("copy_transcript", dictation::copy_transcript, kCoordinator));
  // The job id comes with an unsigned 64-bit revision, so the function is told both which job and
  // which revision of it the page means.
  rows.push_back(async_command("copy_clipboard_recovery", dictation::copy_clipboard_recovery,
                               kCoordinator, Arg<std::string>{"jobId"},
                               Arg<std::uint64_t>{"revision"}));
  // History is paged by limit and a numeric offset. search_dictionary uses the same limit with an
  // optional text cursor instead, and search_snippets takes only the query.
  rows.push_back(sync_command("search_history", history::search_history, kRepository, kQuery,
                              kLimit, Arg<std::uint32_t>{"offset"}));
  rows.push_back(sync_command("get_dictation", history::get_dictation_command, kRepository, kId));
  rows.push_back(sync_command("get_history_stats", history::get_history_stats, kRepository));
  rows.push_back(
      sync_command("delete_dictation", history::delete_dictation_command, App{}, kRepository, kId));
  rows.push_back(sync_command("delete_all_dictations", history::delete_all_dictations_command,
                              App{}, kRepository));
  rows.push_back(sync_command("get_settings", settings::get_settings, kRepository));
  rows.push_back(sync_command("take_settings_reset_notice", settings::take_settings_reset_notice,
                              kRepository));
  // Every failure, a body that throws included, is the empty list.
  rows.push_back(async_command("get_supported_languages", settings::supported_languages)
                     .on_exception(empty_list));
  rows.push_back(
      sync_command("list_speech_models", transcription::list_speech_models, kTranscriber));
  rows.push_back(async_command("select_speech_model", transcription::select_speech_model,
                               kTranscriber, kRepository, Arg<std::string>{"modelId"}));
  // The patch is decoded by settings::deserialize_settings_patch, bound to this type in
  // lib/boundary_types.hpp. Its description marks each member as optional, so a page can send just
  // the settings it changes.
  rows.push_back(async_command("update_settings", settings::apply_settings_update, App{},
                               kRepository, Arg<settings::AppSettingsPatch>{"patch"}));
  rows.push_back(sync_command("get_onboarding", settings::get_onboarding, kRepository));
  rows.push_back(sync_command("save_onboarding", settings::save_onboarding, kRepository,
                              Arg<settings::OnboardingProgress>{"progress"}));
  rows.push_back(sync_command("search_dictionary", dictionary::search_dictionary, kRepository,
                              kQuery, kLimit, Arg<std::optional<std::string>>{"cursor"}));
  // Four rows call their argument "input": this one, save_snippet, save_scratchpad_note and
  // save_notetaker_note. The type in Arg picks the decoder, so the shared name does not mix up
  // their shapes.
  rows.push_back(sync_command("save_dictionary_entry", dictionary::save_dictionary_entry,
                              kRepository, Arg<dictionary::DictionaryEntryInput>{"input"}));
  rows.push_back(sync_command("delete_dictionary_entry", dictionary::delete_dictionary_entry,
                              kRepository, kId));
  rows.push_back(sync_command("search_snippets", snippets::search_snippets, kRepository, kQuery));
  rows.push_back(sync_command("save_snippet", snippets::save_snippet, kRepository,
                              Arg<snippets::SnippetInput>{"input"}));
  rows.push_back(sync_command("delete_snippet", snippets::delete_snippet, kRepository, kId));
  rows.push_back(
      async_command("list_audio_input_devices", audio::list_audio_input_devices_command, App{}));
  rows.push_back(async_command("get_model_status", transcription::get_model_status, kEngine));
  rows.push_back(sync_command("get_model_download_snapshot",
                              transcription::get_model_download_snapshot, kStore, kEngine));
  rows.push_back(
      async_command("get_permission_snapshot", permissions::get_permission_snapshot, Facilities{}));
  // The kind arrives as a name and goes through read_permission_kind, which refuses a value that
  // is not a string and a name it does not know.
  rows.push_back(async_command("request_system_permission", permissions::request_system_permission,
                               Facilities{}, Arg<permissions::PermissionKind>{"kind"}));
  rows.push_back(
      sync_command("get_function_key_tap_status", shortcut::get_function_key_tap_status, App{}));
  // Restarting is the application's own (restart.hpp), which no core module may name.
  rows.push_back(sync_command(
      "restart_app", [](app_context::AppHandle& app) { lib::restart_app(*app.platform.loop); },
      App{}));
  rows.push_back(async_command("update_global_shortcut", settings::update_global_shortcut, App{},
                               kRepository, Arg<std::string>{"shortcut"}));
  rows.push_back(sync_command("set_shortcut_capture_active", shortcut::set_shortcut_capture_active,
                              Service<shortcut::ShortcutRuntime>{"runtime"}, Arg<bool>{"active"}));
  rows.push_back(async_command("insert_text", editor_insertion::insert_text_command, App{}, kText)
                     .on_exception(insertion_failed_outcome));
  rows.push_back(sync_command("list_scratchpad_notes", scratchpad::list_scratchpad_notes,
                              CallingWindow{}, kRepository));
  rows.push_back(sync_command("save_scratchpad_note", scratchpad::save_scratchpad_note_command,
                              CallingWindow{}, kRepository,
                              Arg<scratchpad::ScratchpadNoteInput>{"input"}));
  rows.push_back(sync_command("delete_scratchpad_note", scratchpad::delete_scratchpad_note,
                              CallingWindow{}, kRepository, kId));
  rows.push_back(sync_command("ready_scratchpad", scratchpad::ready_scratchpad, CallingWindow{},
                              kScratchpadState));
  // The scratchpad's close carries only the quit flag. The notetaker's close commands below also
  // carry a request id.
  rows.push_back(sync_command("finish_scratchpad_close", scratchpad::finish_scratchpad_close,
                              CallingWindow{}, App{}, kScratchpadState, Arg<bool>{"quit"}));
  rows.push_back(
      sync_command("expand_scratchpad", scratchpad::expand_scratchpad, CallingWindow{}, App{}));
  // The note is passed twice, as plain text and as HTML. If the body throws, the page gets an
  // error code, unlike insert_text, which answers with a failed outcome.
  rows.push_back(async_command("copy_scratchpad_note", scratchpad::copy_scratchpad_note,
                               CallingWindow{}, App{}, kText, Arg<std::string>{"html"})
                     .on_exception(insertion_failed));
  rows.push_back(sync_command("copy_text", editor_insertion::copy_text, App{}, kText));
  rows.push_back(sync_command("get_notetaker_snapshot", notetaker::get_notetaker_snapshot,
                              CallingWindow{}, kNotetaker));
  rows.push_back(sync_command("get_notetaker_summary_availability",
                              notetaker::summary_availability_command, CallingWindow{}));
  rows.push_back(sync_command("list_notetaker_notes", notetaker::list_notetaker_notes,
                              CallingWindow{}, kNotetaker, Arg<std::string>{"query"}));
  rows.push_back(sync_command("create_notetaker_note", notetaker::create_notetaker_note,
                              CallingWindow{}, kNotetaker));
  rows.push_back(sync_command("get_notetaker_note", notetaker::get_notetaker_note, CallingWindow{},
                              kNotetaker, kId));
  rows.push_back(sync_command("select_notetaker_note", notetaker::select_notetaker_note,
                              CallingWindow{}, kNotetaker, kId));
  rows.push_back(sync_command("open_notetaker_note", windows::open_notetaker_note, CallingWindow{},
                              App{}, kNotetaker, kId));
  rows.push_back(sync_command("save_notetaker_note", notetaker::save_notetaker_note,
                              CallingWindow{}, kNotetaker,
                              Arg<notetaker::NotetakerNoteInput>{"input"}));
  rows.push_back(sync_command("delete_notetaker_note", notetaker::delete_notetaker_note,
                              CallingWindow{}, kNotetaker, kId));
  rows.push_back(async_command("start_notetaker_note", notetaker::start_notetaker_note,
                               CallingWindow{}, kNotetakerCoordinator, kId));
  rows.push_back(async_command("pause_notetaker_note", notetaker::pause_notetaker_note,
                               CallingWindow{}, kNotetaker));
  rows.push_back(async_command("stop_notetaker_note", notetaker::stop_notetaker_note,
                               CallingWindow{}, kNotetaker));
  rows.push_back(sync_command("retry_notetaker_transcription",
                              notetaker::retry_notetaker_transcription, CallingWindow{},
                              kNotetakerCoordinator, kId));
  rows.push_back(sync_command("discard_notetaker_audio", notetaker::discard_notetaker_audio,
                              CallingWindow{}, kNotetaker, kId));
  rows.push_back(
      sync_command("ready_notetaker", windows::ready_notetaker, CallingWindow{}, kNotetakerState));
  // The function for a dropped call lists its own sources. It receives the same quit flag and
  // request id as the command, so it can tell which close was being answered, but not the
  // coordinator.
  rows.push_back(async_command("finish_notetaker_close", windows::finish_notetaker_close,
                               CallingWindow{}, App{}, kNotetaker, Arg<bool>{"quit"}, kRequestId)
                     .on_dropped(windows::abandon_notetaker_close, CallingWindow{}, App{},
                                 Arg<bool>{"quit"}, kRequestId));
  rows.push_back(sync_command("cancel_notetaker_close", windows::cancel_notetaker_close,
                              CallingWindow{}, App{}, kRequestId));
  rows.push_back(async_command("open_notetaker_audio_settings",
                               notetaker::open_notetaker_audio_settings, CallingWindow{},
                               Facilities{}));
  // The expected revision is signed here, while copy_clipboard_recovery takes an unsigned one;
  // keep each in step with its function's parameter.
  rows.push_back(sync_command("generate_notetaker_summary", notetaker::generate_summary_command,
                              CallingWindow{}, kNotetakerCoordinator, kId,
                              Arg<bool>{"replaceEdited"}, Arg<std::int64_t>{"expectedRevision"}));
  return rows;
}

}  // namespace

// The local static is filled on the first call, and the language makes that safe when several
// threads arrive together. Later calls return a view of the same vector, which lives until the
// program ends, so callers may keep the span or pointers into it.
std::span<const CommandRow> command_rows() {
  static const std::vector<CommandRow> rows = build_rows();
  return rows;
}

// Scans the rows in order and answers null for an unknown name, which callers must check for.
const CommandRow* find_command(std::string_view command) {
  for (const CommandRow& row : command_rows()) {
    // The whole name must match, including case. "get_snapshot" and "save_snippet" both have 12
    // characters, so between them the text decides; a prefix such as "get_" already fails on its
    // size.
    if (row.name.size() == command.size() && row.name == command) return &row;
  }
  return nullptr;
}

// The result says only whether a row took the call, not whether the command succeeded. On false
// nothing has been answered, and the caller must see to the reply.
bool invoke_handler(app_context::AppHandle& app, Invocation invocation) {
  const CommandRow* row = find_command(invocation.command);
  if (row == nullptr) return false;
  // The lookup comes before this move because it reads the command's name from the invocation. The
  // row stays valid afterwards, since it points into the static table.
  row->handle(app, std::move(invocation));
  return true;
}

// For callers that want an unknown command answered as well. A known command's reply is left to
// its row.
void handle_call(app_context::AppHandle& app, Invocation invocation) {
  // Both copies must be taken before the invocation is moved away. When invoke_handler answers
  // false, the moved invocation is gone, and without them there would be neither a reply to send
  // to nor a name for the error text.
  platform::ReplyHandle reply = invocation.reply;
  std::string command = invocation.command;
  if (!invoke_handler(app, std::move(invocation))) {
    send_answer(*reply, Answer::error_text(command_not_found_text(command)));
  }
}

// The returned function holds a reference to the app, so the app must outlive it. It passes false
// back for an unknown command and sends no answer itself, unlike handle_call.
platform::CommandHandler command_handler(app_context::AppHandle& app) {
  return [&app](std::string_view window_label, std::string_view command, std::string_view args_json,
                platform::ReplyHandle reply) {
    // An empty label means that no window is named: "" becomes nullopt, while "hub" becomes an
    // optional holding "hub".
    std::optional<std::string> label;
    if (!window_label.empty()) label = std::string(window_label);
    // The views are copied into strings so that the invocation owns its text and does not depend
    // on the shell's buffers after this call returns, which matters for a command that finishes
    // later.
    return invoke_handler(app, Invocation{std::move(label), std::string(command),
                                          std::string(args_json), std::move(reply)});
  };
}

}  // namespace corvane::bindings
