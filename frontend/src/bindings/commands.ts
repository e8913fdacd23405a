// The page's typed layer over the core's 70 commands, in the core's registry order.
//
// Each command is called by its snake_case name with one record of camelCase argument keys
// (values keep the core's own field names). A command whose core signature can fail resolves
// to {status: "ok", data} or {status: "error", error: code}; an error object (the IPC itself
// failed) is thrown on. A plain command answers the reply as it is.
import { transport } from "../ipc/transport";
import type * as T from "./types";

import type { Result } from "./result";

export type { Result };

type Form = "wrapped" | "plain";

export interface CommandSpec {
  name: string;
  keys: readonly string[];
  form: Form;
  // The core's type text of the reply and the name of its error vocabulary ("" when plain).
  result: string;
  errors: string;
}

const E = "ErrorCode";
const D = "DictionaryErrorCode";
const S = "SnippetErrorCode";
const N = "NotetakerError";

function w(name: string, keys: string[], result: string, errors: string): CommandSpec {
  return { name, keys, form: "wrapped", result, errors };
}
function p(name: string, keys: string[], result: string): CommandSpec {
  return { name, keys, form: "plain", result, errors: "" };
}

export const commandSpecs: readonly CommandSpec[] = [
  w("reply_editor_dictation", ["requestId", "accepted"], "null", E),
  p("get_snapshot", [], "DictationSnapshot"),
  w("start_dictation", ["deviceId"], "DictationSnapshot", E),
  w("stop_dictation", [], "DictationSnapshot", E),
  w("cancel_dictation", [], "DictationSnapshot", E),
  w("start_microphone_check", ["deviceId"], "null", E),
  w("stop_microphone_check", [], "null", E),
  w("open_practice_session", ["sessionId"], "null", E),
  w("renew_practice_session", ["sessionId"], "null", E),
  w("close_practice_session", ["sessionId"], "null", E),
  w("retry_insertion", [], "DictationSnapshot", E),
  w("retry_transcription", [], "DictationSnapshot", E),
  w("dismiss_error", [], "DictationSnapshot", E),
  w("copy_transcript", [], "null", E),
  w("copy_clipboard_recovery", ["jobId", "revision"], "DictationSnapshot", E),
  w("search_history", ["query", "limit", "offset"], "list of DictationRecord", E),
  w("get_dictation", ["id"], "DictationRecord or null", E),
  w("get_history_stats", [], "HistoryStats", E),
  w("delete_dictation", ["id"], "null", E),
  w("delete_all_dictations", [], "null", E),
  w("get_settings", [], "AppSettings", E),
  p("get_supported_languages", [], "list of LanguageOption"),
  p("list_speech_models", [], "list of SpeechModelInfo"),
  w("select_speech_model", ["modelId"], "list of SpeechModelInfo", E),
  w("update_settings", ["patch"], "AppSettings", E),
  w("get_onboarding", [], "OnboardingProgress", E),
  w("save_onboarding", ["progress"], "null", E),
  w("search_dictionary", ["query", "limit", "cursor"], "DictionaryPage", D),
  w("save_dictionary_entry", ["input"], "DictionaryEntry", D),
  w("delete_dictionary_entry", ["id"], "null", D),
  w("search_snippets", ["query"], "list of Snippet", S),
  w("save_snippet", ["input"], "Snippet", S),
  w("delete_snippet", ["id"], "null", S),
  w("list_audio_input_devices", [], "list of InputDevice", E),
  w("get_model_status", [], "ModelStatus", E),
  p("get_model_download_snapshot", [], "ModelDownloadSnapshot"),
  p("get_permission_snapshot", [], "PermissionSnapshot"),
  w("request_system_permission", ["kind"], "null", E),
  p("get_function_key_tap_status", [], "FunctionKeyTapStatus"),
  p("restart_app", [], "none"),
  w("update_global_shortcut", ["shortcut"], "AppSettings", E),
  p("set_shortcut_capture_active", ["active"], "null"),
  p("insert_text", ["text"], "InsertionOutcome"),
  w("list_scratchpad_notes", [], "list of ScratchpadNote", E),
  w("save_scratchpad_note", ["input"], "ScratchpadNote", E),
  w("delete_scratchpad_note", ["id"], "null", E),
  w("ready_scratchpad", [], "null", E),
  w("finish_scratchpad_close", ["quit"], "null", E),
  w("expand_scratchpad", [], "null", E),
  w("copy_scratchpad_note", ["text", "html"], "null", E),
  w("copy_text", ["text"], "null", E),
  w("get_notetaker_snapshot", [], "NotetakerSnapshot", N),
  w("get_notetaker_summary_availability", [], "NotetakerSummaryAvailability", N),
  w("list_notetaker_notes", ["query"], "list of NotetakerNote", N),
  w("create_notetaker_note", [], "NotetakerNote", N),
  w("get_notetaker_note", ["id"], "NotetakerNote", N),
  w("select_notetaker_note", ["id"], "NotetakerNote", N),
  w("open_notetaker_note", ["id"], "NotetakerNote", N),
  w("save_notetaker_note", ["input"], "NotetakerNote", N),
  w("delete_notetaker_note", ["id"], "null", N),
  w("start_notetaker_note", ["id"], "NotetakerSnapshot", N),
  w("pause_notetaker_note", [], "NotetakerSnapshot", N),
  w("stop_notetaker_note", [], "NotetakerSnapshot", N),
  w("retry_notetaker_transcription", ["id"], "NotetakerSnapshot", N),
  w("discard_notetaker_audio", ["id"], "null", N),
  w("ready_notetaker", [], "null", N),
  w("finish_notetaker_close", ["quit", "requestId"], "null", N),
  w("cancel_notetaker_close", ["requestId"], "null", N),
  w("open_notetaker_audio_settings", [], "null", N),
  w(
    "generate_notetaker_summary",
    ["id", "replaceEdited", "expectedRevision"],
    "NotetakerSnapshot",
    N,
  ),
];

type R<D, Er = T.ErrorCode> = Promise<Result<D, Er>>;
type DR<D> = R<D, T.DictionaryErrorCode>;
type SR<D> = R<D, T.SnippetErrorCode>;
type NR<D> = R<D, T.NotetakerError>;

// One function per command, named after it in camelCase, taking its arguments in key order.
export interface Commands {
  replyEditorDictation(requestId: string, accepted: boolean): R<null>;
  getSnapshot(): Promise<T.DictationSnapshot>;
  startDictation(deviceId: string | null): R<T.DictationSnapshot>;
  stopDictation(): R<T.DictationSnapshot>;
  cancelDictation(): R<T.DictationSnapshot>;
  startMicrophoneCheck(deviceId: string | null): R<null>;
  stopMicrophoneCheck(): R<null>;
  openPracticeSession(sessionId: string): R<null>;
  renewPracticeSession(sessionId: string): R<null>;
  closePracticeSession(sessionId: string): R<null>;
  retryInsertion(): R<T.DictationSnapshot>;
  retryTranscription(): R<T.DictationSnapshot>;
  dismissError(): R<T.DictationSnapshot>;
  copyTranscript(): R<null>;
  copyClipboardRecovery(jobId: string, revision: number): R<T.DictationSnapshot>;
  searchHistory(query: string, limit: number, offset: number): R<T.DictationRecord[]>;
  getDictation(id: string): R<T.DictationRecord | null>;
  getHistoryStats(): R<T.HistoryStats>;
  deleteDictation(id: string): R<null>;
  deleteAllDictations(): R<null>;
  getSettings(): R<T.AppSettings>;
  getSupportedLanguages(): Promise<T.LanguageOption[]>;
  listSpeechModels(): Promise<T.SpeechModelInfo[]>;
  selectSpeechModel(modelId: string): R<T.SpeechModelInfo[]>;
  updateSettings(patch: T.AppSettingsPatch): R<T.AppSettings>;
  getOnboarding(): R<T.OnboardingProgress>;
  saveOnboarding(progress: T.OnboardingProgress): R<null>;
  searchDictionary(query: string, limit: number, cursor: string | null): DR<T.DictionaryPage>;
  saveDictionaryEntry(input: T.DictionaryEntryInput): DR<T.DictionaryEntry>;
  deleteDictionaryEntry(id: string): DR<null>;
  searchSnippets(query: string): SR<T.Snippet[]>;
  saveSnippet(input: T.SnippetInput): SR<T.Snippet>;
  deleteSnippet(id: string): SR<null>;
  listAudioInputDevices(): R<T.InputDevice[]>;
  getModelStatus(): R<T.ModelStatus>;
  getModelDownloadSnapshot(): Promise<T.ModelDownloadSnapshot>;
  getPermissionSnapshot(): Promise<T.PermissionSnapshot>;
  requestSystemPermission(kind: T.PermissionKind): R<null>;
  getFunctionKeyTapStatus(): Promise<T.FunctionKeyTapStatus>;
  restartApp(): Promise<void>;
  updateGlobalShortcut(shortcut: string): R<T.AppSettings>;
  setShortcutCaptureActive(active: boolean): Promise<void>;
  insertText(text: string): Promise<T.InsertionOutcome>;
  listScratchpadNotes(): R<T.ScratchpadNote[]>;
  saveScratchpadNote(input: T.ScratchpadNoteInput): R<T.ScratchpadNote>;
  deleteScratchpadNote(id: string): R<null>;
  readyScratchpad(): R<null>;
  finishScratchpadClose(quit: boolean): R<null>;
  expandScratchpad(): R<null>;
  copyScratchpadNote(text: string, html: string): R<null>;
  copyText(text: string): R<null>;
  getNotetakerSnapshot(): NR<T.NotetakerSnapshot>;
  getNotetakerSummaryAvailability(): NR<T.NotetakerSummaryAvailability>;
  listNotetakerNotes(query: string): NR<T.NotetakerNote[]>;
  createNotetakerNote(): NR<T.NotetakerNote>;
  getNotetakerNote(id: string): NR<T.NotetakerNote>;
  selectNotetakerNote(id: string): NR<T.NotetakerNote>;
  openNotetakerNote(id: string): NR<T.NotetakerNote>;
  saveNotetakerNote(input: T.NotetakerNoteInput): NR<T.NotetakerNote>;
  deleteNotetakerNote(id: string): NR<null>;
  startNotetakerNote(id: string): NR<T.NotetakerSnapshot>;
  pauseNotetakerNote(): NR<T.NotetakerSnapshot>;
  stopNotetakerNote(): NR<T.NotetakerSnapshot>;
  retryNotetakerTranscription(id: string): NR<T.NotetakerSnapshot>;
  discardNotetakerAudio(id: string): NR<null>;
  readyNotetaker(): NR<null>;
  finishNotetakerClose(quit: boolean, requestId: number): NR<null>;
  cancelNotetakerClose(requestId: number): NR<null>;
  openNotetakerAudioSettings(): NR<null>;
  generateNotetakerSummary(
    id: string,
    replaceEdited: boolean,
    expectedRevision: number,
  ): NR<T.NotetakerSnapshot>;
}

// "get_notetaker_snapshot" -> "getNotetakerSnapshot".
export function functionName(command: string): string {
  return command.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
}

async function callWrapped(
  name: string,
  args: Record<string, unknown>,
): Promise<Result<unknown, unknown>> {
  try {
    return { status: "ok", data: await transport().invoke(name, args) };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error };
  }
}

async function callPlain(spec: CommandSpec, args: Record<string, unknown>): Promise<unknown> {
  const reply = await transport().invoke(spec.name, args);
  return spec.result === "none" || spec.result === "null" ? undefined : reply;
}

function bind(spec: CommandSpec) {
  return (...values: unknown[]) => {
    const args: Record<string, unknown> = {};
    spec.keys.forEach((key, i) => {
      // A missing optional value is sent as null, never left out.
      args[key] = values[i] === undefined ? null : values[i];
    });
    return spec.form === "wrapped" ? callWrapped(spec.name, args) : callPlain(spec, args);
  };
}

export const commands: Commands = Object.freeze(
  Object.fromEntries(commandSpecs.map((spec) => [functionName(spec.name), bind(spec)])),
) as unknown as Commands;
