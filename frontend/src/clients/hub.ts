// The hub's client: the operations the hub's views use, each returning its value or throwing a
// HubClientError that names the operation. A failure of the transport itself is passed on
// as it was thrown.
import { applyAppearance } from "../appearance";
import { commands, type Result } from "../bindings/commands";
import { events } from "../bindings/events";
import type * as T from "../bindings/types";
import type { Unlisten } from "../ipc/transport";
import { createStore, type Store } from "../store";

export class HubClientError extends Error {
  readonly operation: string;
  readonly code: string;

  constructor(operation: string, code: string) {
    super(`Corvane could not complete ${operation}: ${code}`);
    this.name = "HubClientError";
    this.operation = operation;
    this.code = code;
  }
}

async function unwrap<D>(operation: string, call: Promise<Result<D, string>>): Promise<D> {
  const result = await call;
  if (result.status === "error") throw new HubClientError(operation, String(result.error));
  return result.data;
}

async function done(operation: string, call: Promise<Result<unknown, string>>): Promise<void> {
  await unwrap(operation, call);
}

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

  getSnapshot(): Promise<T.DictationSnapshot> {
    return commands.getSnapshot();
  }

  // Hands on each snapshot, from the event or from the call after subscribing, only when its
  // revision is newer than the last one handed on, so a late snapshot never overwrites a newer.
  async listenState(callback: (snapshot: T.DictationSnapshot) => void): Promise<Unlisten> {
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
  }

  listenAudioLevel(callback: (event: T.AudioLevelEvent) => void): Promise<Unlisten> {
    return events.audioEvent.listen((record) => {
      if (record.payload.type === "level") callback(record.payload);
    });
  }

  listenHistoryChanged(callback: () => void): Promise<Unlisten> {
    return events.historyChanged.listen(() => callback());
  }

  startMicrophoneCheck(deviceId?: string | null): Promise<void> {
    return done("start_microphone_check", commands.startMicrophoneCheck(deviceId ?? null));
  }
  stopMicrophoneCheck(): Promise<void> {
    return done("stop_microphone_check", commands.stopMicrophoneCheck());
  }
  openPracticeSession(sessionId: string): Promise<void> {
    return done("open_practice_session", commands.openPracticeSession(sessionId));
  }
  renewPracticeSession(sessionId: string): Promise<void> {
    return done("renew_practice_session", commands.renewPracticeSession(sessionId));
  }
  closePracticeSession(sessionId: string): Promise<void> {
    return done("close_practice_session", commands.closePracticeSession(sessionId));
  }
  startDictation(options?: { deviceId?: string | null }): Promise<void> {
    return done("start_dictation", commands.startDictation(options?.deviceId ?? null));
  }
  stopDictation(): Promise<void> {
    return done("stop_dictation", commands.stopDictation());
  }
  cancelDictation(): Promise<void> {
    return done("cancel_dictation", commands.cancelDictation());
  }
  retryInsertion(): Promise<void> {
    return done("retry_insertion", commands.retryInsertion());
  }
  retryTranscription(): Promise<void> {
    return done("retry_transcription", commands.retryTranscription());
  }
  dismissError(): Promise<void> {
    return done("dismiss_error", commands.dismissError());
  }
  copyClipboardRecovery(jobId: string, revision: number): Promise<void> {
    return done("copy_clipboard_recovery", commands.copyClipboardRecovery(jobId, revision));
  }

  async searchHistory(request: {
    query: string;
    limit: number;
    offset: number;
  }): Promise<HistoryPage> {
    const items = await unwrap(
      "search_history",
      commands.searchHistory(request.query, request.limit, request.offset),
    );
    return {
      items,
      nextOffset: items.length === request.limit ? request.offset + items.length : null,
    };
  }
  getHistoryStats(): Promise<T.HistoryStats> {
    return unwrap("get_history_stats", commands.getHistoryStats());
  }
  getDictation(id: string): Promise<T.DictationRecord | null> {
    return unwrap("get_dictation", commands.getDictation(id));
  }
  deleteDictation(id: string): Promise<void> {
    return done("delete_dictation", commands.deleteDictation(id));
  }
  deleteAllDictations(): Promise<void> {
    return done("delete_all_dictations", commands.deleteAllDictations());
  }
  copyText(text: string): Promise<void> {
    return done("copy_text", commands.copyText(text));
  }
  listInputDevices(): Promise<T.InputDevice[]> {
    return unwrap("list_audio_input_devices", commands.listAudioInputDevices());
  }
  listSupportedLanguages(): Promise<T.LanguageOption[]> {
    return commands.getSupportedLanguages();
  }

  async listDictionary(request: {
    query: string;
    limit: number;
    cursor?: string | null;
  }): Promise<DictionaryListing> {
    const page = await unwrap(
      "search_dictionary",
      commands.searchDictionary(request.query, request.limit, request.cursor ?? null),
    );
    return { items: page.items, nextCursor: page.next_cursor };
  }
  saveDictionaryEntry(entry: T.DictionaryEntryInput): Promise<T.DictionaryEntry> {
    return unwrap("save_dictionary_entry", commands.saveDictionaryEntry(entry));
  }
  deleteDictionaryEntry(id: string): Promise<void> {
    return done("delete_dictionary_entry", commands.deleteDictionaryEntry(id));
  }
  listSnippets(request: { query: string }): Promise<T.Snippet[]> {
    return unwrap("search_snippets", commands.searchSnippets(request.query));
  }
  saveSnippet(snippet: T.SnippetInput): Promise<T.Snippet> {
    return unwrap("save_snippet", commands.saveSnippet(snippet));
  }
  deleteSnippet(id: string): Promise<void> {
    return done("delete_snippet", commands.deleteSnippet(id));
  }
  // Every settings record the page receives passes here, so the page's colour scheme follows the
  // appearance setting wherever it was read or changed.
  async getSettings(): Promise<T.AppSettings> {
    const writes = this.settingsWrites;
    const settings = await unwrap("get_settings", commands.getSettings());
    if (writes === this.settingsWrites) this.received(settings);
    return settings;
  }

  private received(settings: T.AppSettings) {
    applyAppearance(settings.appearance);
    this.settings.set(settings);
  }

  // Each update waits for the one before it to settle, so patches reach the core in the order
  // they were made; a failed update does not stop the later ones.
  updateSettings(patch: T.AppSettingsPatch): Promise<T.AppSettings> {
    const update = this.settingsQueue
      .then(() => unwrap("update_settings", commands.updateSettings(patch)))
      .then((settings) => {
        this.settingsWrites += 1;
        this.received(settings);
        return settings;
      });
    this.settingsQueue = update.catch(() => undefined);
    return update;
  }

  getModelStatus(): Promise<T.ModelStatus> {
    return unwrap("get_model_status", commands.getModelStatus());
  }
  // True once after the stored settings were unreadable and reset to their defaults.
  takeSettingsResetNotice(): Promise<boolean> {
    return unwrap("take_settings_reset_notice", commands.takeSettingsResetNotice());
  }
  getModelDownloadSnapshot(): Promise<T.ModelDownloadSnapshot> {
    return commands.getModelDownloadSnapshot();
  }
  setShortcutCaptureActive(active: boolean): Promise<void> {
    return commands.setShortcutCaptureActive(active);
  }
  listenShortcutCapture(callback: (shortcut: string) => void): Promise<Unlisten> {
    return events.shortcutCapture.listen((record) => callback(record.payload));
  }
  listenFunctionRecordingMode(
    callback: (mode: T.FunctionRecordingMode) => void,
  ): Promise<Unlisten> {
    return events.shortcutFunctionRecordingMode.listen((record) => callback(record.payload));
  }
  // The key combination's gestures (start, stop, cancel), which the onboarding follows where the
  // function key cannot be watched.
  listenShortcutAction(callback: (action: T.ShortcutAction) => void): Promise<Unlisten> {
    return events.shortcutAction.listen((record) => callback(record.payload));
  }
  listenHubIntent(callback: (intent: T.HubIntent) => void): Promise<Unlisten> {
    return events.navigationIntent.listen((record) => callback(record.payload));
  }
  getPermissions(): Promise<T.PermissionSnapshot> {
    return commands.getPermissionSnapshot();
  }
  getFunctionKeyTapStatus(): Promise<T.FunctionKeyTapStatus> {
    return commands.getFunctionKeyTapStatus();
  }
  // What the request did, and a fresh snapshot read after it.
  async requestPermission(kind: T.PermissionKind): Promise<PermissionRequest> {
    const outcome = await unwrap("request_permission", commands.requestSystemPermission(kind));
    return { outcome, snapshot: await commands.getPermissionSnapshot() };
  }
  restartApp(): Promise<void> {
    return commands.restartApp();
  }
  getOnboarding(): Promise<T.OnboardingProgress> {
    return unwrap("get_onboarding", commands.getOnboarding());
  }
  saveOnboarding(progress: T.OnboardingProgress): Promise<void> {
    return done("save_onboarding", commands.saveOnboarding(progress));
  }
}
