#include "lib/command_table.hpp"

#include <nlohmann/json.hpp>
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
#include "events/payloads.hpp"
#include "history/store.hpp"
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

template <>
struct ArgumentDecoder<settings::OnboardingProgress> {
  static std::optional<settings::OnboardingProgress> absent() { return std::nullopt; }
  static json::Read<settings::OnboardingProgress> decode(const json::Value& v) {
    return settings::deserialize_onboarding_progress(v);
  }
};

template <>
struct ArgumentDecoder<permissions::PermissionKind> {
  static std::optional<permissions::PermissionKind> absent() { return std::nullopt; }
  static json::Read<permissions::PermissionKind> decode(const json::Value& v) {
    if (!v.is_string()) return unexpected(json::invalid_type(v, "a permission kind"));
    const auto& name = v.get_ref<const std::string&>();
    if (auto kind = permissions::parse_permission_kind(name)) return *kind;
    return unexpected(
        json::unknown_variant(name, {"microphone", "accessibility", "input_monitoring"}));
  }
};

template <>
struct ArgumentDecoder<dictionary::DictionaryEntryInput> {
  static std::optional<dictionary::DictionaryEntryInput> absent() { return std::nullopt; }
  static json::Read<dictionary::DictionaryEntryInput> decode(const json::Value& v) {
    return dictionary::read_dictionary_entry_input(v);
  }
};

template <>
struct ArgumentDecoder<snippets::SnippetInput> {
  static std::optional<snippets::SnippetInput> absent() { return std::nullopt; }
  static json::Read<snippets::SnippetInput> decode(const json::Value& v) {
    return snippets::read_snippet_input(v);
  }
};

template <>
struct ArgumentDecoder<scratchpad::ScratchpadNoteInput> {
  static std::optional<scratchpad::ScratchpadNoteInput> absent() { return std::nullopt; }
  static json::Read<scratchpad::ScratchpadNoteInput> decode(const json::Value& v) {
    return scratchpad::read_note_input(v);
  }
};

template <>
struct ArgumentDecoder<notetaker::NotetakerNoteInput> {
  static std::optional<notetaker::NotetakerNoteInput> absent() { return std::nullopt; }
  static json::Read<notetaker::NotetakerNoteInput> decode(const json::Value& v) {
    return notetaker::read_note_input(v);
  }
};

namespace {

using dictation::DictationCoordinator;
using dictation::PracticeRegistry;
using editor_insertion::EditorReplies;
using store::Repository;

const Service<Repository> kRepository{"repository"};
const Service<DictationCoordinator> kCoordinator{"coordinator"};
const Service<PracticeRegistry> kPracticeRegistry{"registry"};
const Service<transcription::SpeechModelRegistry> kTranscriber{"transcriber"};
const Service<transcription::SpeechModelRegistry> kEngine{"engine"};
const Service<model_store::ModelStore> kStore{"store"};
const Service<windows::ScratchpadWindowState> kScratchpadState{"state"};
const Service<notetaker::NotetakerCoordinator> kNotetaker{"coordinator"};
const SharedService<notetaker::NotetakerCoordinator> kNotetakerCoordinator{{"coordinator"}};
const Service<windows::NotetakerWindowState> kNotetakerState{"state"};
const Arg<std::string> kId{"id"};
const Arg<std::uint64_t> kRequestId{"requestId"};

// The three practice commands: window, registry, sessionId; the body checks the window.
template <class Body>
CommandRow practice_command(std::string_view name, Body body) {
  return sync_command(
      name,
      [body](const std::string& window, PracticeRegistry& registry, const std::string& id) {
        return body(registry, window, id);
      },
      CallingWindow{}, kPracticeRegistry, Arg<std::string>{"sessionId"});
}

std::vector<CommandRow> build_rows() {
  // Registry order.
  std::vector<CommandRow> rows;
  rows.push_back(sync_command(
      "reply_editor_dictation",
      [](const std::string& window, EditorReplies& replies, const std::string& request_id,
         bool accepted) {
        return editor_insertion::reply_editor_dictation(replies, window, request_id, accepted);
      },
      CallingWindow{}, Service<EditorReplies>{"replies"}, Arg<std::string>{"requestId"},
      Arg<bool>{"accepted"}));
  rows.push_back(sync_command(
      "get_snapshot", [](DictationCoordinator& c) { return dictation::snapshot(c); },
      kCoordinator));
  rows.push_back(async_command(
      "start_dictation",
      [](DictationCoordinator& c, Repository& repository,
         const std::optional<std::string>& device_id)
          -> expected<dictation::DictationSnapshot, ErrorCode> {
        // The start time is the database clock's, read before the capture starts.
        auto now = store::sqlite_utc_now(repository);
        if (!now) return unexpected(ErrorCode::database_unavailable);
        return dictation::capture_start(c, std::move(*now), device_id);
      },
      kCoordinator, kRepository, Arg<std::optional<std::string>>{"deviceId"}));
  rows.push_back(async_command(
      "stop_dictation", [](DictationCoordinator& c) { return dictation::finish_recording(c); },
      kCoordinator));
  rows.push_back(async_command(
      "cancel_dictation", [](DictationCoordinator& c) { return dictation::cancel(c); },
      kCoordinator));
  rows.push_back(async_command(
      "start_microphone_check",
      [](const std::optional<std::string>& window, audio::MicrophoneCheck& check,
         const std::optional<std::string>& device_id) {
        return check.start(window.value_or(""), device_id);
      },
      CallerLabel{}, Service<audio::MicrophoneCheck>{"recorder"},
      Arg<std::optional<std::string>>{"deviceId"}));
  rows.push_back(async_command(
      "stop_microphone_check", [](audio::MicrophoneCheck& check) { return check.stop(); },
      Service<audio::MicrophoneCheck>{"recorder"}));
  rows.push_back(practice_command("open_practice_session", dictation::open_practice_session));
  rows.push_back(practice_command("renew_practice_session", dictation::renew_practice_session));
  rows.push_back(practice_command("close_practice_session", dictation::close_practice_session));
  rows.push_back(async_command(
      "retry_insertion", [](DictationCoordinator& c) { return dictation::retry_insertion(c); },
      kCoordinator));
  rows.push_back(async_command(
      "retry_transcription",
      [](DictationCoordinator& c) { return dictation::retry_transcription(c); }, kCoordinator));
  rows.push_back(async_command(
      "dismiss_error", [](DictationCoordinator& c) { return dictation::dismiss_error(c); },
      kCoordinator));
  rows.push_back(async_command(
      "copy_transcript", [](DictationCoordinator& c) { return dictation::copy_transcript(c); },
      kCoordinator));
  rows.push_back(async_command(
      "copy_clipboard_recovery",
      [](DictationCoordinator& c, const std::string& job_id, std::uint64_t revision) {
        return dictation::copy_clipboard_recovery(c, job_id, revision);
      },
      kCoordinator, Arg<std::string>{"jobId"}, Arg<std::uint64_t>{"revision"}));
  rows.push_back(sync_command(
      "search_history",
      [](Repository& repository, const std::string& query, std::uint32_t limit,
         std::uint32_t offset) {
        return history::search_history(repository, query, limit, offset);
      },
      kRepository, Arg<std::string>{"query"}, Arg<std::uint32_t>{"limit"},
      Arg<std::uint32_t>{"offset"}));
  rows.push_back(sync_command(
      "get_dictation",
      [](Repository& repository, const std::string& id) {
        return history::get_dictation_command(repository, id);
      },
      kRepository, Arg<std::string>{"id"}));
  rows.push_back(sync_command(
      "get_history_stats",
      [](Repository& repository) { return history::get_history_stats(repository); }, kRepository));
  rows.push_back(sync_command(
      "delete_dictation",
      [](lib::AppHandle& app, Repository& repository, const std::string& id) {
        return history::delete_dictation(repository, id,
                                         [&app] { emit_history_changed(app.events); });
      },
      App{}, kRepository, Arg<std::string>{"id"}));
  rows.push_back(sync_command(
      "delete_all_dictations",
      [](lib::AppHandle& app, Repository& repository) {
        return history::delete_all_dictations(repository,
                                              [&app] { emit_history_changed(app.events); });
      },
      App{}, kRepository));
  rows.push_back(sync_command(
      "get_settings", [](Repository& repository) { return settings::get_settings(repository); },
      kRepository));
  // Every failure, a body that throws included, is the empty list.
  rows.push_back(async_command("get_supported_languages", [] {
                   return settings::supported_languages();
                 }).on_panic([] { return Answer::success("[]"); }));
  rows.push_back(
      sync_command("list_speech_models", transcription::list_speech_models, kTranscriber));
  rows.push_back(async_command("select_speech_model", transcription::select_speech_model,
                               kTranscriber, kRepository, Arg<std::string>{"modelId"}));
  rows.push_back(async_command("update_settings", settings::apply_settings_update, App{},
                               kRepository, Arg<settings::AppSettingsPatch>{"patch"}));
  rows.push_back(sync_command(
      "get_onboarding", [](Repository& repository) { return settings::get_onboarding(repository); },
      kRepository));
  rows.push_back(sync_command(
      "save_onboarding",
      [](Repository& repository, const settings::OnboardingProgress& progress) {
        return settings::save_onboarding(repository, progress);
      },
      kRepository, Arg<settings::OnboardingProgress>{"progress"}));
  rows.push_back(sync_command(
      "search_dictionary",
      [](Repository& repository, const std::string& query, std::uint32_t limit,
         const std::optional<std::string>& cursor) {
        return dictionary::search_entries(
            repository, query, limit,
            cursor ? std::optional<std::string_view>(*cursor) : std::nullopt);
      },
      kRepository, Arg<std::string>{"query"}, Arg<std::uint32_t>{"limit"},
      Arg<std::optional<std::string>>{"cursor"}));
  rows.push_back(sync_command(
      "save_dictionary_entry",
      [](Repository& repository, const dictionary::DictionaryEntryInput& input) {
        return dictionary::save_dictionary_entry(repository, input);
      },
      kRepository, Arg<dictionary::DictionaryEntryInput>{"input"}));
  rows.push_back(sync_command(
      "delete_dictionary_entry",
      [](Repository& repository, const std::string& id) {
        return dictionary::delete_dictionary_entry(repository, id);
      },
      kRepository, Arg<std::string>{"id"}));
  rows.push_back(sync_command(
      "search_snippets",
      [](Repository& repository, const std::string& query) {
        return snippets::search_snippets(repository, query);
      },
      kRepository, Arg<std::string>{"query"}));
  rows.push_back(sync_command(
      "save_snippet",
      [](Repository& repository, const snippets::SnippetInput& input) {
        return snippets::save_snippet(repository, input);
      },
      kRepository, Arg<snippets::SnippetInput>{"input"}));
  rows.push_back(sync_command(
      "delete_snippet",
      [](Repository& repository, const std::string& id) {
        return snippets::delete_snippet(repository, id);
      },
      kRepository, Arg<std::string>{"id"}));
  rows.push_back(async_command(
      "list_audio_input_devices",
      [](lib::AppHandle& app) { return audio::list_audio_input_devices(app.audio_input); }, App{}));
  rows.push_back(async_command("get_model_status", transcription::get_model_status, kEngine));
  rows.push_back(sync_command("get_model_download_snapshot",
                              transcription::get_model_download_snapshot, kStore, kEngine));
  rows.push_back(sync_command(
      "get_permission_snapshot",
      [](lib::AppHandle& app) {
        return permissions::permission_snapshot(*app.platform.permissions);
      },
      App{}));
  rows.push_back(async_command(
      "request_system_permission",
      [](lib::AppHandle& app, permissions::PermissionKind kind) {
        return permissions::request_system_permission(app.platform, kind);
      },
      App{}, Arg<permissions::PermissionKind>{"kind"}));
  rows.push_back(
      sync_command("get_function_key_tap_status", shortcut::get_function_key_tap_status, App{}));
  rows.push_back(sync_command(
      "restart_app", [](lib::AppHandle& app) { lib::restart_app(app.shell); }, App{}));
  rows.push_back(async_command("update_global_shortcut", settings::update_global_shortcut, App{},
                               kRepository, Arg<std::string>{"shortcut"}));
  rows.push_back(sync_command("set_shortcut_capture_active", shortcut::set_shortcut_capture_active,
                              Service<shortcut::ShortcutRuntime>{"runtime"}, Arg<bool>{"active"}));
  rows.push_back(async_command(
                     "insert_text",
                     [](lib::AppHandle& app, const std::string& text) {
                       return editor_insertion::insert_text(app.insertion_host, text);
                     },
                     App{}, Arg<std::string>{"text"})
                     .on_panic([] {
                       return Answer::success(
                           json::to_text(editor_insertion::InsertionOutcome::failed(
                               ErrorCode::insertion_failed, std::nullopt)));
                     }));
  rows.push_back(sync_command("list_scratchpad_notes", scratchpad::list_scratchpad_notes,
                              CallingWindow{}, kRepository));
  rows.push_back(sync_command(
      "save_scratchpad_note",
      [](const std::string& window, Repository& repository,
         const scratchpad::ScratchpadNoteInput& input) {
        return scratchpad::save_scratchpad_note(window, repository, input, system_wall_clock());
      },
      CallingWindow{}, kRepository, Arg<scratchpad::ScratchpadNoteInput>{"input"}));
  rows.push_back(sync_command("delete_scratchpad_note", scratchpad::delete_scratchpad_note,
                              CallingWindow{}, kRepository, Arg<std::string>{"id"}));
  rows.push_back(sync_command(
      "ready_scratchpad",
      [](const std::string& window, windows::ScratchpadWindowState& state) {
        return scratchpad::ready_scratchpad(window, state.ready);
      },
      CallingWindow{}, kScratchpadState));
  rows.push_back(sync_command(
      "finish_scratchpad_close",
      [](const std::string& window, lib::AppHandle& app, windows::ScratchpadWindowState& state,
         bool quit) {
        return scratchpad::finish_scratchpad_close(window, app.shell, state.quit_approved, quit);
      },
      CallingWindow{}, App{}, kScratchpadState, Arg<bool>{"quit"}));
  rows.push_back(sync_command(
      "expand_scratchpad",
      [](const std::string& window, lib::AppHandle& app) {
        return scratchpad::expand_scratchpad(window, app.shell);
      },
      CallingWindow{}, App{}));
  rows.push_back(async_command(
                     "copy_scratchpad_note",
                     [](const std::string& window, lib::AppHandle& app, const std::string& text,
                        const std::string& html) {
                       return scratchpad::copy_scratchpad_note(window, app.shell, text, html);
                     },
                     CallingWindow{}, App{}, Arg<std::string>{"text"}, Arg<std::string>{"html"})
                     .on_panic([] { return Answer::error_code(ErrorCode::insertion_failed); }));
  rows.push_back(sync_command(
      "copy_text",
      [](lib::AppHandle& app, const std::string& text) -> expected<void, ErrorCode> {
        auto context = editor_insertion::insertion_context(app.insertion_host);
        if (!context) return unexpected(context.error());
        return editor_insertion::copy_to_clipboard(**context, text);
      },
      App{}, Arg<std::string>{"text"}));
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
  rows.push_back(async_command("finish_notetaker_close", windows::finish_notetaker_close,
                               CallingWindow{}, App{}, kNotetaker, Arg<bool>{"quit"}, kRequestId));
  rows.push_back(sync_command("cancel_notetaker_close", windows::cancel_notetaker_close,
                              CallingWindow{}, App{}, kRequestId));
  rows.push_back(sync_command("open_notetaker_audio_settings",
                              notetaker::open_notetaker_audio_settings, CallingWindow{},
                              Facilities{}));
  rows.push_back(sync_command("generate_notetaker_summary", notetaker::generate_summary_command,
                              CallingWindow{}, kNotetakerCoordinator, kId,
                              Arg<bool>{"replaceEdited"}, Arg<std::int64_t>{"expectedRevision"}));
  return rows;
}

}  // namespace

std::span<const CommandRow> command_rows() {
  static const std::vector<CommandRow> rows = build_rows();
  return rows;
}

const CommandRow* find_command(std::string_view command) {
  for (const CommandRow& row : command_rows()) {
    if (row.name.size() == command.size() && row.name == command) return &row;
  }
  return nullptr;
}

bool invoke_handler(lib::AppHandle& app, Invocation invocation) {
  const CommandRow* row = find_command(invocation.command);
  if (row == nullptr) return false;
  row->handle(app, std::move(invocation));
  return true;
}

void handle_call(lib::AppHandle& app, Invocation invocation) {
  platform::ReplyHandle reply = invocation.reply;
  std::string command = invocation.command;
  if (!invoke_handler(app, std::move(invocation))) {
    send_answer(*reply, Answer::error_text(command_not_found_text(command)));
  }
}

platform::CommandHandler command_handler(lib::AppHandle& app) {
  return [&app](std::string_view window_label, std::string_view command, std::string_view args_json,
                platform::ReplyHandle reply) {
    std::optional<std::string> label;
    if (!window_label.empty()) label = std::string(window_label);
    return invoke_handler(app, Invocation{std::move(label), std::string(command),
                                          std::string(args_json), std::move(reply)});
  };
}

}  // namespace corvane::bindings
