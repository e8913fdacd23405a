// The hub's client: the operations the hub's views use, each resolving to a result whose failure
// is a CommandError (src/clients/commandError.ts) naming the operation, with the code of the
// command's vocabulary or "transport" (a subscription to the core's events fails only so).
import { applyAppearance } from "../appearance";
import { commands } from "../bindings/commands";
import { events } from "../bindings/events";
import { ok } from "../bindings/result";
import type * as T from "../bindings/types";
import { createStore, type Store } from "../store";
import { commandRunner } from "./commandError";

const { run, runVoid, attempt } = commandRunner("Corvane");

export interface PermissionRequest {
  outcome: T.PermissionRequestOutcome;
  snapshot: T.PermissionSnapshot;
}

export interface HistoryPage {
  items: T.DictationRecord[];
  nextOffset: number | null;
}

export interface DictionaryListing {
  items: T.DictionaryEntry[];
  nextCursor: string | null;
}

export class HubClient {
  // The settings as last received, so that every text naming them (the shortcut in Help, say)
  // shows what is stored and follows a change made anywhere on the page at once. Null until read.
  readonly settings: Store<T.AppSettings | null> = createStore<T.AppSettings | null>(null);
  private settingsQueue: Promise<unknown> = Promise.resolve();
  // Raised by every written update: a read that was asked before a write answered may hold the
  // older record, and is then not kept.
  private settingsWrites = 0;

  getSnapshot() {
    return attempt("get_snapshot", () => commands.getSnapshot());
  }

  // Hands on each snapshot, from the event or from the call after subscribing, only when its
  // revision is newer than the last one handed on, so a late snapshot never overwrites a newer.
  listenState(callback: (snapshot: T.DictationSnapshot) => void) {
    return attempt("listen_state", async () => {
      let last = -1;
      const offer = (snapshot: T.DictationSnapshot) => {
        if (snapshot.revision <= last) return;
        last = snapshot.revision;
        callback(snapshot);
      };
      const unlisten = await events.dictationState.listen((record) => offer(record.payload));
      try {
        offer(await commands.getSnapshot());
      } catch (error) {
        unlisten();
        throw error;
      }
      return unlisten;
    });
  }

  listenAudioLevel(callback: (event: T.AudioLevelEvent) => void) {
    return attempt("listen_audio_level", () =>
      events.audioEvent.listen((record) => {
        if (record.payload.type === "level") callback(record.payload);
      }),
    );
  }

  listenHistoryChanged(callback: () => void) {
    return attempt("listen_history_changed", () => events.historyChanged.listen(() => callback()));
  }

  startMicrophoneCheck(deviceId?: string | null) {
    return runVoid("start_microphone_check", () => commands.startMicrophoneCheck(deviceId ?? null));
  }
  stopMicrophoneCheck() {
    return runVoid("stop_microphone_check", () => commands.stopMicrophoneCheck());
  }
  openPracticeSession(sessionId: string) {
    return runVoid("open_practice_session", () => commands.openPracticeSession(sessionId));
  }
  renewPracticeSession(sessionId: string) {
    return runVoid("renew_practice_session", () => commands.renewPracticeSession(sessionId));
  }
  closePracticeSession(sessionId: string) {
    return runVoid("close_practice_session", () => commands.closePracticeSession(sessionId));
  }
  startDictation(options?: { deviceId?: string | null }) {
    return runVoid("start_dictation", () => commands.startDictation(options?.deviceId ?? null));
  }
  stopDictation() {
    return runVoid("stop_dictation", () => commands.stopDictation());
  }
  cancelDictation() {
    return runVoid("cancel_dictation", () => commands.cancelDictation());
  }
  retryInsertion() {
    return runVoid("retry_insertion", () => commands.retryInsertion());
  }
  retryTranscription() {
    return runVoid("retry_transcription", () => commands.retryTranscription());
  }
  dismissError() {
    return runVoid("dismiss_error", () => commands.dismissError());
  }
  copyClipboardRecovery(jobId: string, revision: number) {
    return runVoid("copy_clipboard_recovery", () =>
      commands.copyClipboardRecovery(jobId, revision),
    );
  }

  async searchHistory(request: { query: string; limit: number; offset: number }) {
    const items = await run("search_history", () =>
      commands.searchHistory(request.query, request.limit, request.offset),
    );
    if (items.status === "error") return items;
    const { data } = items;
    return ok<HistoryPage>({
      items: data,
      nextOffset: data.length === request.limit ? request.offset + data.length : null,
    });
  }
  getHistoryStats() {
    return run("get_history_stats", () => commands.getHistoryStats());
  }
  getDictation(id: string) {
    return run("get_dictation", () => commands.getDictation(id));
  }
  deleteDictation(id: string) {
    return runVoid("delete_dictation", () => commands.deleteDictation(id));
  }
  deleteAllDictations() {
    return runVoid("delete_all_dictations", () => commands.deleteAllDictations());
  }
  copyText(text: string) {
    return runVoid("copy_text", () => commands.copyText(text));
  }
  listInputDevices() {
    return run("list_audio_input_devices", () => commands.listAudioInputDevices());
  }
  listSupportedLanguages() {
    return attempt("get_supported_languages", () => commands.getSupportedLanguages());
  }

  async listDictionary(request: { query: string; limit: number; cursor?: string | null }) {
    const page = await run("search_dictionary", () =>
      commands.searchDictionary(request.query, request.limit, request.cursor ?? null),
    );
    if (page.status === "error") return page;
    return ok<DictionaryListing>({ items: page.data.items, nextCursor: page.data.next_cursor });
  }
  saveDictionaryEntry(entry: T.DictionaryEntryInput) {
    return run("save_dictionary_entry", () => commands.saveDictionaryEntry(entry));
  }
  deleteDictionaryEntry(id: string) {
    return runVoid("delete_dictionary_entry", () => commands.deleteDictionaryEntry(id));
  }
  listSnippets(request: { query: string }) {
    return run("search_snippets", () => commands.searchSnippets(request.query));
  }
  saveSnippet(snippet: T.SnippetInput) {
    return run("save_snippet", () => commands.saveSnippet(snippet));
  }
  deleteSnippet(id: string) {
    return runVoid("delete_snippet", () => commands.deleteSnippet(id));
  }
  // Every settings record the page receives passes here, so the page's colour scheme follows the
  // appearance setting wherever it was read or changed.
  async getSettings() {
    const writes = this.settingsWrites;
    const settings = await run("get_settings", () => commands.getSettings());
    if (settings.status === "ok" && writes === this.settingsWrites) this.received(settings.data);
    return settings;
  }

  private received(settings: T.AppSettings) {
    applyAppearance(settings.appearance);
    this.settings.set(settings);
  }

  // Each update waits for the one before it to settle, so patches reach the core in the order
  // they were made; a failed update does not stop the later ones.
  updateSettings(patch: T.AppSettingsPatch) {
    const update = this.settingsQueue
      .then(() => run("update_settings", () => commands.updateSettings(patch)))
      .then((settings) => {
        if (settings.status === "ok") {
          this.settingsWrites += 1;
          this.received(settings.data);
        }
        return settings;
      });
    this.settingsQueue = update.catch(() => undefined);
    return update;
  }

  getModelStatus() {
    return run("get_model_status", () => commands.getModelStatus());
  }
  // True once after the stored settings were unreadable and reset to their defaults.
  takeSettingsResetNotice() {
    return run("take_settings_reset_notice", () => commands.takeSettingsResetNotice());
  }
  getModelDownloadSnapshot() {
    return attempt("get_model_download_snapshot", () => commands.getModelDownloadSnapshot());
  }
  setShortcutCaptureActive(active: boolean) {
    return attempt("set_shortcut_capture_active", () => commands.setShortcutCaptureActive(active));
  }
  listenShortcutCapture(callback: (shortcut: string) => void) {
    return attempt("listen_shortcut_capture", () =>
      events.shortcutCapture.listen((record) => callback(record.payload)),
    );
  }
  listenFunctionRecordingMode(callback: (mode: T.FunctionRecordingMode) => void) {
    return attempt("listen_function_recording_mode", () =>
      events.shortcutFunctionRecordingMode.listen((record) => callback(record.payload)),
    );
  }
  // The key combination's gestures (start, stop, cancel), which the onboarding follows where the
  // function key cannot be watched.
  listenShortcutAction(callback: (action: T.ShortcutAction) => void) {
    return attempt("listen_shortcut_action", () =>
      events.shortcutAction.listen((record) => callback(record.payload)),
    );
  }
  listenHubIntent(callback: (intent: T.HubIntent) => void) {
    return attempt("listen_hub_intent", () =>
      events.navigationIntent.listen((record) => callback(record.payload)),
    );
  }
  getPermissions() {
    return attempt("get_permission_snapshot", () => commands.getPermissionSnapshot());
  }
  getFunctionKeyTapStatus() {
    return attempt("get_function_key_tap_status", () => commands.getFunctionKeyTapStatus());
  }
  // What the request did, and a fresh snapshot read after it.
  async requestPermission(kind: T.PermissionKind) {
    const outcome = await run("request_permission", () => commands.requestSystemPermission(kind));
    if (outcome.status === "error") return outcome;
    const snapshot = await this.getPermissions();
    if (snapshot.status === "error") return snapshot;
    return ok<PermissionRequest>({ outcome: outcome.data, snapshot: snapshot.data });
  }
  restartApp() {
    return attempt("restart_app", () => commands.restartApp());
  }
  getOnboarding() {
    return run("get_onboarding", () => commands.getOnboarding());
  }
  saveOnboarding(progress: T.OnboardingProgress) {
    return runVoid("save_onboarding", () => commands.saveOnboarding(progress));
  }
}
