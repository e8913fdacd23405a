// The settings dialog's state and its work: the reads when it opens, every change shown at once
// and written behind (a failed write reloads what is stored), shortcut capture, the function-key
// readiness and the deletion of the history. The dialog renders what the store holds.
//
// Every change takes a request number. Only the newest request decides what is shown; a write
// that fails after a newer change was made shows nothing, so an older failure never hides a
// newer success. Closing raises both counters, so that late answers change nothing.
import type {
  AppSettings,
  AppSettingsPatch,
  ErrorCode,
  FunctionKeyTapStatus,
  InputDevice,
  LanguageOption,
  ModelStatus,
  PermissionKind,
  PermissionSnapshot,
} from "../../bindings/types";
import type { CommandError, FailureCode, Transport } from "../../clients/commandError";
import type { HubClient } from "../../clients/hub";
import { createStore, type Store } from "../../store";
import { noModelSource } from "../cards/modelSetup";
import { permissionFailureText } from "../permissionFailure";
import { PermissionPoller } from "./permissionPoller";
import { ShortcutCapture } from "./shortcutCapture";

// Why a written change failed.
type UpdateFailure = FailureCode<ReturnType<HubClient["updateSettings"]>>;

export type DeviceList =
  { status: "loading" } | { status: "ready"; devices: InputDevice[] } | { status: "error" };

export interface SettingsState {
  settings: AppSettings | null;
  permissions: PermissionSnapshot | null;
  tap: FunctionKeyTapStatus | null;
  model: ModelStatus;
  // Why the model needs attention (the code of the failed preparation), and whether that is the
  // answer to a "Try again".
  modelProblem: ErrorCode | null;
  // This build carries no speech model and has nowhere to download one from: nothing to retry.
  modelAbsent: boolean;
  modelRetry: "none" | "running" | "failed-again";
  languages: LanguageOption[];
  languagesStatus: "checking" | "ready" | "unavailable";
  devices: DeviceList;
  capturing: boolean;
  confirmingDeletion: boolean;
  status: string;
  error: string;
}

// What the Linux build does where a desktop would name its own settings panes: the login item
// is an autostart entry, and a permission request re-reads what the session allows.
export const TEXTS = {
  loadFailed: "Could not load local settings.",
  saveFailed: "Could not save that setting.",
  loginFailed:
    "Could not change Open at login. Corvane could not write its autostart entry in ~/.config/autostart.",
  shortcutConflict: "That shortcut is already in use.",
  shortcutFailed: "Could not change the shortcut.",
  readinessFailed: "Could not refresh Fn shortcut readiness.",
  permissionFailed: "Could not check that permission again.",
  restartFailed: "Could not restart Corvane.",
  deleteFailed: "Could not delete local history.",
  deleted: "History deleted",
};

export const FUNCTION_KEY = "Fn";

export class SettingsController {
  readonly store: Store<SettingsState>;
  private stored: AppSettings | null = null;
  private request = 0;
  private applied = 0;
  private deviceRequest = 0;
  private languageRequest = 0;
  private opening = 0;
  private closed = false;
  private poller: PermissionPoller<CommandError<Transport>>;
  private readonly capture: ShortcutCapture;
  // The settings shown when the capture began, which the recorded shortcut is written over.
  private captureBase: AppSettings | null = null;
  private readonly onWindowFocus = () => {
    if (this.store.get().settings?.shortcut === FUNCTION_KEY) void this.refreshReadiness();
  };

  constructor(private readonly client: HubClient) {
    this.store = createStore<SettingsState>({
      settings: null,
      permissions: null,
      tap: null,
      model: "checking",
      modelProblem: null,
      modelAbsent: false,
      modelRetry: "none",
      languages: [],
      languagesStatus: "checking",
      devices: { status: "loading" },
      capturing: false,
      confirmingDeletion: false,
      status: "",
      error: "",
    });
    this.poller = this.newPoller();
    this.capture = new ShortcutCapture(
      client,
      (text) => this.captured(text),
      (capturing) => this.patchState({ capturing }),
    );
  }

  private newPoller() {
    return new PermissionPoller(
      () => this.client.getPermissions(),
      (snapshot) => this.takePermissions(snapshot),
    );
  }

  private patchState(patch: Partial<SettingsState>) {
    if (!this.closed) this.store.set((s) => ({ ...s, ...patch }));
  }

  // Opening again after a close (a view mounted twice) starts afresh; the raised counters keep
  // the earlier opening's answers out.
  open() {
    if (this.closed) {
      this.closed = false;
      this.poller = this.newPoller();
    }
    const opening = ++this.opening;
    window.addEventListener("focus", this.onWindowFocus);
    void Promise.all([
      this.client.getSettings(),
      this.poller.request(),
      this.client.getFunctionKeyTapStatus(),
    ]).then(([settings, permissions, tap]) => {
      if (opening !== this.opening) return;
      if (settings.status === "error" || permissions.status === "error" || tap.status === "error")
        return this.patchState({ error: TEXTS.loadFailed });
      this.stored = settings.data;
      this.patchState({ settings: settings.data, tap: tap.data });
    });
    this.checkModel(false);
    this.loadLanguages();
    this.loadDevices();
  }

  close() {
    if (this.closed) return;
    this.endCapture();
    this.closed = true;
    this.opening += 1;
    this.request += 1;
    this.deviceRequest += 1;
    this.languageRequest += 1;
    this.poller.close();
    window.removeEventListener("focus", this.onWindowFocus);
  }

  private takePermissions(snapshot: PermissionSnapshot) {
    const before = this.store.get().permissions?.microphone;
    this.patchState({ permissions: snapshot });
    if (before !== undefined && before !== "granted" && snapshot.microphone === "granted")
      this.loadDevices();
  }

  // Reading the status makes the core prepare the model again, so "Try again" is this read. A
  // model that still needs attention says why: the code the preparation failed with, or else the
  // one its download recorded.
  checkModel(retry = true) {
    const opening = this.opening;
    this.patchState({ model: "checking", modelRetry: retry ? "running" : "none" });
    const settle = (model: ModelStatus, problem: ErrorCode | null, absent = false) => {
      if (opening !== this.opening) return;
      const failed = model === "repair_needed";
      this.patchState({
        model,
        modelProblem: failed ? problem : null,
        modelAbsent: failed && absent,
        modelRetry: retry && failed && !absent ? "failed-again" : "none",
      });
    };
    // A build without a model fails its preparation too (as an unverifiable model, say): the
    // download's state tells that nothing was ever there to verify or retry.
    const needsAttention = (problem: ErrorCode | null) =>
      this.client.getModelDownloadSnapshot().then((read) => {
        if (read.status === "error") return settle("repair_needed", problem);
        const snapshot = read.data;
        settle("repair_needed", problem ?? snapshot.error, noModelSource(snapshot));
      });
    void this.client.getModelStatus().then((model) => {
      if (model.status === "error") {
        const { code } = model.error;
        return needsAttention(code === "transport" ? null : code);
      }
      return model.data === "repair_needed" ? needsAttention(null) : settle(model.data, null);
    });
  }

  loadLanguages() {
    const number = ++this.languageRequest;
    this.patchState({ languagesStatus: "checking" });
    const take = (languages: LanguageOption[]) => {
      if (number !== this.languageRequest) return;
      this.patchState({
        languages,
        languagesStatus: languages.length > 0 ? "ready" : "unavailable",
      });
    };
    void this.client
      .listSupportedLanguages()
      .then((languages) => take(languages.status === "ok" ? languages.data : []));
  }

  loadDevices() {
    const number = ++this.deviceRequest;
    this.patchState({ devices: { status: "loading" } });
    void this.client.listInputDevices().then((devices) => {
      if (number !== this.deviceRequest) return;
      this.patchState({
        devices:
          devices.status === "ok"
            ? { status: "ready", devices: devices.data }
            : { status: "error" },
      });
    });
  }

  // Every row but the shortcut: show the change at once, then write it.
  change(patch: AppSettingsPatch) {
    const shown = this.store.get().settings;
    if (!shown) return;
    this.write(shown, patch, () =>
      "launch_at_login" in patch ? TEXTS.loginFailed : TEXTS.saveFailed,
    );
  }

  private write(
    base: AppSettings,
    patch: AppSettingsPatch,
    failure: (code: UpdateFailure) => string,
    written?: (settings: AppSettings) => void,
  ) {
    const number = ++this.request;
    this.patchState({ error: "", settings: { ...base, ...patch } });
    void this.client.updateSettings(patch).then(async (answer) => {
      if (answer.status === "ok") {
        const saved = answer.data;
        if (this.closed) return;
        if (number > this.applied) {
          this.applied = number;
          this.stored = saved;
        }
        if (number === this.request) this.patchState({ settings: saved });
        written?.(saved);
        return;
      }
      if (this.closed || number !== this.request) return;
      // The stored settings stand in for an unreadable store.
      const stored = this.stored;
      const reread = await this.client.getSettings();
      const read = reread.status === "ok" ? reread.data : stored;
      if (this.closed || number !== this.request) return;
      this.applied = number;
      this.stored = read;
      this.patchState({ settings: read, error: failure(answer.error.code) });
    });
  }

  private writeShortcut(base: AppSettings, shortcut: string) {
    this.write(
      base,
      { shortcut },
      (code) => (code === "shortcut_conflict" ? TEXTS.shortcutConflict : TEXTS.shortcutFailed),
      // The readiness says whether the new shortcut works: the function key's tap, or the
      // combination no longer taken.
      () => void this.refreshReadiness(),
    );
  }

  startCapture() {
    const base = this.store.get().settings;
    if (!base || this.capture.active || this.closed) return;
    this.captureBase = base;
    this.capture.start();
  }

  private captured(text: string) {
    const base = this.captureBase;
    this.captureBase = null;
    if (base) this.writeShortcut(base, text);
  }

  endCapture() {
    this.captureBase = null;
    this.capture.end();
  }

  async refreshReadiness(failure = TEXTS.readinessFailed): Promise<void> {
    const [permissions, tap] = await Promise.all([
      this.poller.request(),
      this.client.getFunctionKeyTapStatus(),
    ]);
    if (permissions.status === "ok" && tap.status === "ok") this.patchState({ tap: tap.data });
    else this.patchState({ error: failure });
  }

  async requestPermission(kind: PermissionKind): Promise<void> {
    const requested = await this.client.requestPermission(kind);
    if (requested.status === "error") {
      const text = permissionFailureText(kind, requested.error.code);
      this.patchState({ error: text ?? TEXTS.permissionFailed });
      return;
    }
    await this.refreshReadiness(TEXTS.permissionFailed);
  }

  async restart(): Promise<void> {
    const restarted = await this.client.restartApp();
    if (restarted.status === "error") {
      this.patchState({ error: TEXTS.restartFailed });
      return;
    }
    await this.refreshReadiness(TEXTS.restartFailed);
  }

  askDeletion(asking: boolean) {
    this.patchState({ confirmingDeletion: asking });
  }

  deleteHistory() {
    void this.client
      .deleteAllDictations()
      .then((deleted) =>
        this.patchState(
          deleted.status === "ok"
            ? { confirmingDeletion: false, status: TEXTS.deleted }
            : { confirmingDeletion: false, error: TEXTS.deleteFailed },
        ),
      );
  }
}
