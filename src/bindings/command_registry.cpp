/*
 * Keeps a hand-written table that describes each command in text: its name, its arguments with
 * their type texts, its result's type text and its error vocabulary. The table is built once, on
 * the first request, and is handed out as a read-only view, so callers share one copy. Two
 * independent text helpers serve whoever reads the rows: one turns a snake_case argument name into
 * its camelCase key, the other reduces a type text to the described type it mentions, if there is
 * one. Neither helper touches the table or keeps state.
 */
#include "bindings/command_registry.hpp"

namespace corvane::bindings {
namespace {

// The rows repeat these names exactly, and the spellings are not uniform: the notetaker vocabulary
// has no "Code" at its end, unlike the other three.
constexpr std::string_view kErrorCode = "ErrorCode";
constexpr std::string_view kDictionaryError = "DictionaryErrorCode";
constexpr std::string_view kSnippetError = "SnippetErrorCode";
constexpr std::string_view kNotetakerError = "NotetakerError";
// Stands in the error column of rows that name no error vocabulary, such as get_snapshot.
constexpr std::string_view kPlain = "";

// The type texts are plain strings here, so the compiler cannot catch a misspelt one or a result
// that no longer fits its command. Argument names are written in snake_case, the form argument_key
// takes as input.
std::vector<CommandDescription> describe_commands() {
  using P = std::vector<CommandParameter>;
  const P none;
  // Shared by the rows whose only argument is a record's id; each row receives its own copy. A row
  // with further arguments, such as generate_notetaker_summary, spells out its whole list.
  const P id{{"id", "text"}};
  // Rows are filled by position, so the order of the five values matters: result and error
  // vocabulary are both text, and swapping them would still compile.
  return {
      {"reply_editor_dictation", P{{"request_id", "text"}, {"accepted", "boolean"}}, "null",
       kErrorCode, false},
      {"get_snapshot", none, "DictationSnapshot", kPlain, false},
      {"start_dictation", P{{"device_id", "optional text"}}, "DictationSnapshot", kErrorCode, true},
      {"stop_dictation", none, "DictationSnapshot", kErrorCode, true},
      {"cancel_dictation", none, "DictationSnapshot", kErrorCode, true},
      {"start_microphone_check", P{{"device_id", "optional text"}}, "null", kErrorCode, true},
      {"stop_microphone_check", none, "null", kErrorCode, true},
      {"open_practice_session", P{{"session_id", "text"}}, "null", kErrorCode, false},
      {"renew_practice_session", P{{"session_id", "text"}}, "null", kErrorCode, false},
      {"close_practice_session", P{{"session_id", "text"}}, "null", kErrorCode, false},
      {"retry_insertion", none, "DictationSnapshot", kErrorCode, true},
      {"retry_transcription", none, "DictationSnapshot", kErrorCode, true},
      {"dismiss_error", none, "DictationSnapshot", kErrorCode, true},
      {"copy_transcript", none, "null", kErrorCode, true},
      {"copy_clipboard_recovery", P{{"job_id", "text"}, {"revision", "unsigned 64-bit"}},
       "DictationSnapshot", kErrorCode, true},
      {"search_history",
       P{{"query", "text"}, {"limit", "unsigned 32-bit"}, {"offset", "unsigned 32-bit"}},
       "list of DictationRecord", kErrorCode, false},
      {"get_dictation", id, "DictationRecord or null", kErrorCode, false},
      {"get_history_stats", none, "HistoryStats", kErrorCode, false},
      {"delete_dictation", id, "null", kErrorCode, false},
      {"delete_all_dictations", none, "null", kErrorCode, false},
      {"get_settings", none, "AppSettings", kErrorCode, false},
      {"get_supported_languages", none, "list of LanguageOption", kPlain, true},
      {"list_speech_models", none, "list of SpeechModelInfo", kPlain, false},
      {"select_speech_model", P{{"model_id", "text"}}, "list of SpeechModelInfo", kErrorCode, true},
      {"update_settings", P{{"patch", "AppSettingsPatch"}}, "AppSettings", kErrorCode, true},
      {"get_onboarding", none, "OnboardingProgress", kErrorCode, false},
      {"save_onboarding", P{{"progress", "OnboardingProgress"}}, "null", kErrorCode, false},
      {"search_dictionary",
       P{{"query", "text"}, {"limit", "unsigned 32-bit"}, {"cursor", "optional text"}},
       "DictionaryPage", kDictionaryError, false},
      {"save_dictionary_entry", P{{"input", "DictionaryEntryInput"}}, "DictionaryEntry",
       kDictionaryError, false},
      {"delete_dictionary_entry", id, "null", kDictionaryError, false},
      {"search_snippets", P{{"query", "text"}}, "list of Snippet", kSnippetError, false},
      {"save_snippet", P{{"input", "SnippetInput"}}, "Snippet", kSnippetError, false},
      {"delete_snippet", id, "null", kSnippetError, false},
      {"list_audio_input_devices", none, "list of InputDevice", kErrorCode, true},
      {"get_model_status", none, "ModelStatus", kErrorCode, true},
      {"get_model_download_snapshot", none, "ModelDownloadSnapshot", kPlain, false},
      {"get_permission_snapshot", none, "PermissionSnapshot", kPlain, false},
      {"request_system_permission", P{{"kind", "PermissionKind"}}, "null", kErrorCode, true},
      {"get_function_key_tap_status", none, "FunctionKeyTapStatus", kPlain, false},
      {"restart_app", none, "none", kPlain, false},
      {"update_global_shortcut", P{{"shortcut", "text"}}, "AppSettings", kErrorCode, true},
      {"set_shortcut_capture_active", P{{"active", "boolean"}}, "null", kPlain, false},
      {"insert_text", P{{"text", "text"}}, "InsertionOutcome", kPlain, true},
      {"list_scratchpad_notes", none, "list of ScratchpadNote", kErrorCode, false},
      {"save_scratchpad_note", P{{"input", "ScratchpadNoteInput"}}, "ScratchpadNote", kErrorCode,
       false},
      {"delete_scratchpad_note", id, "null", kErrorCode, false},
      {"ready_scratchpad", none, "null", kErrorCode, false},
      {"finish_scratchpad_close", P{{"quit", "boolean"}}, "null", kErrorCode, false},
      {"expand_scratchpad", none, "null", kErrorCode, false},
      {"copy_scratchpad_note", P{{"text", "text"}, {"html", "text"}}, "null", kErrorCode, true},
      {"copy_text", P{{"text", "text"}}, "null", kErrorCode, false},
      {"get_notetaker_snapshot", none, "NotetakerSnapshot", kNotetakerError, false},
      {"get_notetaker_summary_availability", none, "NotetakerSummaryAvailability", kNotetakerError,
       false},
      {"list_notetaker_notes", P{{"query", "text"}}, "list of NotetakerNote", kNotetakerError,
       false},
      {"create_notetaker_note", none, "NotetakerNote", kNotetakerError, false},
      {"get_notetaker_note", id, "NotetakerNote", kNotetakerError, false},
      {"select_notetaker_note", id, "NotetakerNote", kNotetakerError, false},
      {"open_notetaker_note", id, "NotetakerNote", kNotetakerError, false},
      {"save_notetaker_note", P{{"input", "NotetakerNoteInput"}}, "NotetakerNote", kNotetakerError,
       false},
      {"delete_notetaker_note", id, "null", kNotetakerError, false},
      {"start_notetaker_note", id, "NotetakerSnapshot", kNotetakerError, true},
      {"pause_notetaker_note", none, "NotetakerSnapshot", kNotetakerError, true},
      {"stop_notetaker_note", none, "NotetakerSnapshot", kNotetakerError, true},
      {"retry_notetaker_transcription", id, "NotetakerSnapshot", kNotetakerError, false},
      {"discard_notetaker_audio", id, "null", kNotetakerError, false},
      {"ready_notetaker", none, "null", kNotetakerError, false},
      {"finish_notetaker_close", P{{"quit", "boolean"}, {"request_id", "unsigned 64-bit"}}, "null",
       kNotetakerError, true},
      {"cancel_notetaker_close", P{{"request_id", "unsigned 64-bit"}}, "null", kNotetakerError,
       false},
      {"open_notetaker_audio_settings", none, "null", kNotetakerError, false},
      {"generate_notetaker_summary",
       P{{"id", "text"}, {"replace_edited", "boolean"}, {"expected_revision", "signed 64-bit"}},
       "NotetakerSnapshot", kNotetakerError, false},
  };
}

}  // namespace

// The span stays valid until static objects are destroyed at exit, because it points into a const
// vector that never grows or moves its elements.
std::span<const CommandDescription> command_type_registry() {
  // Initialization of a local static is thread-safe: concurrent first callers wait for one build,
  // and later calls only return the view.
  static const std::vector<CommandDescription> commands = describe_commands();
  return commands;
}

// Drops each underscore and raises the letter after it: "request_id" becomes "requestId".
// Underscores in a row count as one, a trailing one vanishes, and a leading one makes the first
// letter a capital. Empty input gives an empty key.
std::string argument_key(std::string_view parameter_name) {
  std::string key;
  bool upper = false;
  for (char c : parameter_name) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // The conditional is evaluated before the append, so one character is added either way. Only a
    // to z are shifted, independent of locale; a digit after an underscore is kept as it is.
    key += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // Cleared after any character that is kept, so "a_1b" gives "a1b" and not "a1B".
    upper = false;
  }
  return key;
}

// The result is a view into the argument's own characters, so the caller's text must outlive it.
// It is empty when the text names no described type.
std::string_view named_type(std::string_view type) {
  constexpr std::string_view kList = "list of ";
  constexpr std::string_view kOrNull = " or null";
  // At most one prefix and one suffix are removed: "list of Snippet" gives "Snippet", and
  // "DictationRecord or null" gives "DictationRecord".
  if (type.starts_with(kList)) type.remove_prefix(kList.size());
  if (type.ends_with(kOrNull)) type.remove_suffix(kOrNull.size());
  // Compared after the stripping, so "list of text" also ends up empty. The match is on the whole
  // text, which is why "optional text" needs its own entry beside "text". Both "null" and "none"
  // are listed because the table uses both as results.
  for (std::string_view primitive : {"text", "optional text", "boolean", "unsigned 32-bit",
                                     "unsigned 64-bit", "signed 64-bit", "null", "none"}) {
    if (type == primitive) return {};
  }
  return type;
}

}  // namespace corvane::bindings
