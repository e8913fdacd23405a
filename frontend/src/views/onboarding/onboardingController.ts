// The onboarding flow's state and its work: the reads at start and on window focus, the
// permission requests, the microphone check, the keyboard shortcut's setup (with at most one
// automatic restart), the practice sessions and their results, the speed result and the finish.
// The views render what the store holds and call the methods below.
//
// Every move to another step is stored first and shown only once stored, so a restart of the
// application resumes at the step the user sees.
import type {
  AppSettings,
  AudioLevelEvent,
  DictationSnapshot,
  ErrorCode,
  FunctionRecordingMode,
  OnboardingProgress,
  PermissionKind,
  PermissionSnapshot,
  PracticeOutput,
  ShortcutAction,
} from "../../bindings/types";
import type { Result } from "../../bindings/result";
import type { HubClient } from "../../clients/hub";
import type { Unlisten } from "../../ipc/transport";
import { createStore, type Store } from "../../store";
import { permissionFailureText } from "../permissionFailure";
import { PermissionPoller } from "../settings/permissionPoller";
import { TakenShortcutControl } from "../settings/takenShortcut";
import { PracticeSession, type SessionStatus } from "./practiceSession";
import { gestureRuleHolds, outputBelongs } from "./practiceRules";
import type { PracticeAttempt } from "./speed";
import {
  backStep,
  isPracticeStep,
  nextStep,
  progressRecord,
  stepOfProgress,
  type PracticeStepId,
  type StepId,
} from "./steps";

export type FirstUse = "chat" | "email" | "notes" | "documents" | "coding";

export const FUNCTION_KEY = "Fn";
// The key combination offered where the function key cannot drive dictation.
export const DEFAULT_KEY_COMBINATION = "Option+Space";

export const TEXTS = {
  readFailed: "Corvane could not read this computer's setup. Try again.",
  refreshFailed: "Corvane could not refresh the system permissions.",
  saveFailed: "Corvane could not save your progress. Try again.",
  checkFailed: "Corvane could not start the microphone check. Try again.",
  restartFailed: "Corvane could not restart.",
  finishFailed: "Corvane could not save setup. Try again.",
  shortcutFailed: "Corvane could not change the shortcut. Try again.",
  cancelled: "Recording cancelled. Try again.",
  practiceFailed: "That practice dictation did not finish. Try again.",
  practiceSaveFailed: "Corvane could not save your practice. Try again.",
  cancelFailed: "Corvane could not cancel this recording.",
  practiceComplete: "Practice complete.",
};

// Why a practice dictation did not finish, where the core's code says more than "Try again".
const PRACTICE_FAILURE_REASONS: Partial<Record<ErrorCode, string>> = {
  model_load: "The speech model is not ready yet. Wait until its setup has finished.",
  model_integrity: "The speech model is not ready yet. Wait until its setup has finished.",
  model_download: "The speech model has not been downloaded yet.",
  disk_full: "There is not enough disk space.",
  no_microphone: "The microphone is unavailable.",
  microphone_denied: "No microphone is available to Corvane.",
  no_speech: "No speech was heard.",
  inference_failed: "Speech recognition stopped.",
};

export function practiceFailedText(code: ErrorCode): string {
  const reason = PRACTICE_FAILURE_REASONS[code];
  return reason ? `${TEXTS.practiceFailed} ${reason}` : TEXTS.practiceFailed;
}

export const PERMISSION_NAMES: Record<PermissionKind, string> = {
  microphone: "Microphone",
  accessibility: "Accessibility Support",
  input_monitoring: "Keyboard Access",
};

// There is no per-application grant here: each text says what the check looks for instead (a
// microphone the sound server lists, the session's accessibility bus, an X11 display).
const GRANT_TEXTS: Record<PermissionKind, string> = {
  microphone:
    "Check that a microphone is available and not muted in Sound settings, then return to Corvane.",
  accessibility: "Turn on the desktop's accessibility support, then return to Corvane.",
  input_monitoring:
    "Corvane cannot watch the keyboard without an X11 display. Sign in to an X11 session, then return to Corvane.",
};

export function grantText(kind: PermissionKind): string {
  return GRANT_TEXTS[kind];
}

// A level reading counts as the user's voice from these on.
const MEANINGFUL_RMS = 0.012;
const MEANINGFUL_PEAK = 0.05;
const READINGS_FOR_READY = 3;

// The core ends a check by itself (after its time limit, or when the device goes away), and the
// readings stop. A check that has sent nothing for this long is started again, so that the step
// listens for as long as it is shown.
export const CHECK_SILENCE_MS = 3000;

// After the shortcut becomes the function key the core starts the key's tap; it is read again
// this often, this many times, before a restart is tried.
export const TAP_POLL_MS = 500;
export const TAP_POLL_READS = 6;
// Set before the one automatic restart, so that a tap that still does not come up after it
// never restarts the application again by itself; cleared once the tap is seen running.
export const RESTART_MARKER_KEY = "corvane.onboarding.restarted";

export interface PracticeState {
  session: SessionStatus;
  sessionId: string | null;
  sawHeld: boolean;
  sawAutonomous: boolean;
  accepted: boolean;
  // The session's last output, shown in the imitated window whether it counted or not.
  output: PracticeOutput | null;
}

export interface OnboardingState {
  step: StepId;
  attempts: PracticeAttempt[];
  choice: FirstUse | null;
  settings: AppSettings | null;
  permissions: PermissionSnapshot;
  tapInstalled: boolean | null;
  // The stored key combination that another application holds (null while it works).
  takenShortcut: string | null;
  mode: FunctionRecordingMode;
  snapshot: DictationSnapshot | null;
  level: AudioLevelEvent | null;
  microphone: { count: number; ready: boolean };
  checking: boolean;
  restarting: boolean;
  restartFailed: boolean;
  error: string;
  announcement: string;
  finishing: boolean;
  practice: PracticeState;
}

export interface OnboardingOptions {
  // Whether this system lets the application watch the function key. Without it the flow
  // teaches the key-combination shortcut and follows its gestures instead.
  functionKeyTap: boolean;
  onComplete: (progress: OnboardingProgress) => void;
}

const UNKNOWN_PERMISSIONS: PermissionSnapshot = {
  microphone: "not_determined",
  accessibility: "not_determined",
  input_monitoring: "not_determined",
};

function freshAttempt(session: SessionStatus, sessionId: string | null): PracticeState {
  return {
    session,
    sessionId,
    sawHeld: false,
    sawAutonomous: false,
    accepted: false,
    output: null,
  };
}

function readMarker(): boolean {
  try {
    return window.localStorage.getItem(RESTART_MARKER_KEY) !== null;
  } catch {
    return false;
  }
}

function writeMarker(set: boolean) {
  try {
    if (set) window.localStorage.setItem(RESTART_MARKER_KEY, "1");
    else window.localStorage.removeItem(RESTART_MARKER_KEY);
  } catch {
    // A storage that refuses only loses the marker.
  }
}

export function isConfigured(state: OnboardingState, functionKeyTap: boolean): boolean {
  const settings = state.settings;
  if (!settings) return false;
  if (!functionKeyTap) return settings.shortcut !== FUNCTION_KEY;
  return (
    settings.shortcut === FUNCTION_KEY &&
    settings.shortcut_mode === "hold" &&
    state.tapInstalled === true
  );
}

export function missingPermission(permissions: PermissionSnapshot): PermissionKind | null {
  if (permissions.accessibility !== "granted") return "accessibility";
  if (permissions.input_monitoring !== "granted") return "input_monitoring";
  return null;
}

// With the key combination the two permissions only help insertion; the shortcut works
// without them, so they do not hold the step back.
export function readyToTest(state: OnboardingState, functionKeyTap: boolean): boolean {
  if (!isConfigured(state, functionKeyTap)) return false;
  if (!functionKeyTap) return state.takenShortcut === null;
  return missingPermission(state.permissions) === null && !state.restarting && !state.restartFailed;
}

export class OnboardingController {
  readonly store: Store<OnboardingState>;
  // The key combination another application holds, and the recording of another one.
  readonly taken: TakenShortcutControl;
  private live = false;
  private generation = 0;
  private unlisten: Unlisten[] = [];
  private poller: PermissionPoller | null = null;
  private firstSnapshot = true;
  private session: PracticeSession | null = null;
  private advancing = false;
  // The shortcut was seen held on its step: its release moves on, so that the keys are seen
  // drawn pressed first.
  private pressedOnShortcut = false;
  // A practice dictation's failure that arrived while the keys were still held: shown once
  // they are released.
  private heldFailure: string | null = null;
  private restartedHere = false;
  private configuring = false;
  private tapPoll: { timer: ReturnType<typeof setTimeout>; resolve: (up: boolean) => void } | null =
    null;
  private checkRun = 0;
  private checkSilence: ReturnType<typeof setTimeout> | null = null;
  // The inputs the reactive rules last saw.
  private seen: {
    step: StepId;
    microphone: string;
    settings: AppSettings | null;
    shortcutReady: boolean;
  } | null = null;

  private readonly onFocus = () => this.refresh();
  private readonly onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || this.store.get().snapshot?.phase.status !== "recording") return;
    event.preventDefault();
    void this.client.cancelDictation().then((cancelled) => {
      if (cancelled.status === "error") this.update({ error: TEXTS.cancelFailed });
    });
  };

  constructor(
    private readonly client: HubClient,
    progress: OnboardingProgress,
    private readonly options: OnboardingOptions,
  ) {
    this.store = createStore<OnboardingState>({
      step: stepOfProgress(progress),
      attempts: [],
      choice: null,
      settings: null,
      permissions: UNKNOWN_PERMISSIONS,
      tapInstalled: null,
      takenShortcut: null,
      mode: "idle",
      snapshot: null,
      level: null,
      microphone: { count: 0, ready: false },
      checking: false,
      restarting: false,
      restartFailed: false,
      error: "",
      announcement: "",
      finishing: false,
      practice: freshAttempt("idle", null),
    });
    this.taken = new TakenShortcutControl(client, (settings) => this.update({ settings }));
  }

  get functionKeyTap(): boolean {
    return this.options.functionKeyTap;
  }

  // Starting again after a stop (a view mounted twice) begins afresh; the raised generation
  // keeps the earlier start's answers out.
  start() {
    if (this.live) return;
    this.live = true;
    const generation = ++this.generation;
    const current = () => this.live && generation === this.generation;
    this.firstSnapshot = true;
    this.seen = null;
    this.poller = new PermissionPoller(
      () => this.client.getPermissions(),
      (snapshot) => current() && this.takePermissions(snapshot),
    );
    window.addEventListener("focus", this.onFocus);
    const keep = (listening: Promise<Result<Unlisten, unknown>>) =>
      void listening.then((answer) => {
        if (answer.status === "error") return;
        if (current()) this.unlisten.push(answer.data);
        else answer.data();
      });
    this.unlisten.push(
      this.taken.store.subscribe(
        () => current() && this.update({ takenShortcut: this.taken.store.get().taken }),
      ),
    );
    // A shortcut changed elsewhere (the settings dialog) is named at once; until the first
    // read below has answered, the settings are that read's.
    this.unlisten.push(
      this.client.settings.subscribe(() => {
        const settings = this.client.settings.get();
        const shown = this.store.get().settings;
        if (current() && settings && shown && settings !== shown) this.update({ settings });
      }),
    );
    keep(this.client.listenState((snapshot) => current() && this.takeSnapshot(snapshot)));
    keep(this.client.listenAudioLevel((level) => current() && this.takeLevel(level)));
    if (this.functionKeyTap) {
      keep(this.client.listenFunctionRecordingMode((mode) => current() && this.takeMode(mode)));
    } else {
      keep(this.client.listenShortcutAction((action) => current() && this.takeAction(action)));
    }
    void Promise.all([
      this.client.getSettings(),
      this.poller.request(),
      this.client.getFunctionKeyTapStatus(),
    ]).then(([settings, permissions, tap]) => {
      if (!current()) return;
      if (settings.status === "error" || permissions.status === "error" || tap.status === "error")
        return this.update({ error: TEXTS.readFailed });
      if (tap.data.installed) writeMarker(false);
      this.taken.take(tap.data);
      this.update({ settings: settings.data, tapInstalled: tap.data.installed });
    });
    this.react();
  }

  stop() {
    if (!this.live) return;
    this.live = false;
    this.generation += 1;
    for (const stop of this.unlisten.splice(0)) stop();
    this.taken.stopRecording();
    this.poller?.close();
    window.removeEventListener("focus", this.onFocus);
    window.removeEventListener("keydown", this.onKey, true);
    this.cancelTapPoll();
    this.endSession();
    this.unwatchCheck();
    if (this.store.get().checking) {
      this.checkRun += 1;
      void this.client.stopMicrophoneCheck();
      this.store.set((s) => ({ ...s, checking: false }));
    }
    this.configuring = false;
    this.advancing = false;
    this.pressedOnShortcut = false;
    this.heldFailure = null;
  }

  private update(
    patch: Partial<OnboardingState> | ((s: OnboardingState) => Partial<OnboardingState>),
  ) {
    if (!this.live) return;
    this.store.set((s) => ({ ...s, ...(typeof patch === "function" ? patch(s) : patch) }));
    this.react();
  }

  private patchPractice(patch: Partial<PracticeState>) {
    this.update((s) => ({ practice: { ...s.practice, ...patch } }));
  }

  // The rules that follow the state rather than an action: the microphone check on its step,
  // the shortcut's automatic setup, and the practice session while a practice step is shown.
  private react() {
    const s = this.store.get();
    const before = this.seen;
    const shortcutReady =
      s.step === "shortcut" &&
      s.settings !== null &&
      s.tapInstalled !== null &&
      s.permissions.accessibility === "granted" &&
      s.permissions.input_monitoring === "granted";
    this.seen = {
      step: s.step,
      microphone: s.permissions.microphone,
      settings: s.settings,
      shortcutReady,
    };
    const changed =
      !before ||
      before.step !== s.step ||
      before.microphone !== s.permissions.microphone ||
      before.settings !== s.settings;

    if (changed) {
      if (s.checking) void this.stopCheck();
      if (
        s.step === "microphone" &&
        s.permissions.microphone === "granted" &&
        s.settings &&
        !this.store.get().checking
      ) {
        this.startCheck(s.settings);
      }
    }
    if (this.functionKeyTap && shortcutReady && !before?.shortcutReady)
      void this.configureShortcut();
    if (s.step !== "shortcut") this.cancelTapPoll();

    const practising = isPracticeStep(s.step);
    if (practising && !this.session) {
      this.openSession();
    } else if (!practising && this.session) {
      this.endSession();
      this.patchPractice(freshAttempt("idle", null));
    } else if (practising && before && before.step !== s.step) {
      this.resetAttempt();
    }
  }

  // ---- start, focus and permissions ----

  private takePermissions(snapshot: PermissionSnapshot) {
    this.update((s) => ({
      permissions: snapshot,
      error:
        snapshot.microphone === "granted" && s.error === grantText("microphone") ? "" : s.error,
    }));
  }

  refresh() {
    if (!this.live || !this.poller) return;
    const generation = this.generation;
    void Promise.all([this.poller.request(), this.client.getFunctionKeyTapStatus()]).then(
      ([permissions, tap]) => {
        if (generation !== this.generation) return;
        if (permissions.status === "error" || tap.status === "error")
          return this.update({ error: TEXTS.refreshFailed });
        this.taken.take(tap.data);
        this.takeTap(tap.data.installed);
        this.update({ error: "" });
      },
    );
  }

  requestPermission(kind: PermissionKind) {
    const generation = this.generation;
    this.update({ error: "" });
    void this.client.requestPermission(kind).then((requested) => {
      if (generation !== this.generation) return;
      if (requested.status === "error") {
        const text = permissionFailureText(kind, requested.error.code);
        return this.update({ error: text ?? grantText(kind) });
      }
      const { snapshot } = requested.data;
      this.takePermissions(snapshot);
      if (snapshot[kind] !== "granted") this.update({ error: grantText(kind) });
    });
  }

  // ---- moving between steps ----

  private save(progress: OnboardingProgress): Promise<boolean> {
    const generation = this.generation;
    return this.client.saveOnboarding(progress).then((saved) => {
      if (saved.status === "ok") return generation === this.generation;
      if (generation === this.generation) this.update({ error: TEXTS.saveFailed });
      return false;
    });
  }

  async goTo(step: StepId): Promise<boolean> {
    this.update({ error: "" });
    const stored = await this.save(progressRecord(step));
    if (stored) this.update({ step, announcement: "" });
    return stored;
  }

  back() {
    const target = backStep(this.store.get().step);
    if (target) void this.goTo(target);
  }

  // Continue on the steps whose only action is to go on.
  next() {
    void this.goTo(nextStep(this.store.get().step));
  }

  // ---- microphone ----

  // A restart after the check went silent keeps the readiness: once ready, the step stays ready.
  private startCheck(settings: AppSettings, restart = false) {
    const run = ++this.checkRun;
    this.update((s) => ({
      checking: true,
      microphone: restart ? { count: 0, ready: s.microphone.ready } : { count: 0, ready: false },
      level: null,
    }));
    const poller = this.poller;
    if (!poller) return;
    const failed = () =>
      run === this.checkRun && this.update({ checking: false, error: TEXTS.checkFailed });
    void poller.request().then(async (read) => {
      if (read.status === "error") return failed();
      if (run !== this.checkRun) return;
      if (read.data.microphone !== "granted") {
        this.update({ checking: false });
        return;
      }
      const started = await this.client.startMicrophoneCheck(settings.input_device_id);
      if (started.status === "error") return failed();
      // Stopped while it was starting: the core's check must not run on unseen.
      if (run !== this.checkRun) void this.client.stopMicrophoneCheck();
      else this.watchCheck();
    });
  }

  private stopCheck() {
    this.checkRun += 1;
    this.unwatchCheck();
    this.update({ checking: false });
    return this.client.stopMicrophoneCheck();
  }

  // Waits for the check's next reading; without one in time the check is stopped and started
  // again, the stop answered first so that it cannot end the new check.
  private watchCheck() {
    this.unwatchCheck();
    this.checkSilence = setTimeout(() => {
      this.checkSilence = null;
      const generation = this.generation;
      const restart = () => {
        const s = this.store.get();
        if (generation === this.generation && s.step === "microphone" && !s.checking && s.settings)
          this.startCheck(s.settings, true);
      };
      void this.stopCheck().then(restart);
    }, CHECK_SILENCE_MS);
  }

  private unwatchCheck() {
    if (this.checkSilence !== null) clearTimeout(this.checkSilence);
    this.checkSilence = null;
  }

  private takeLevel(level: AudioLevelEvent) {
    const s = this.store.get();
    if (s.step === "microphone" && s.checking) {
      this.watchCheck();
      const meaningful = level.rms >= MEANINGFUL_RMS || level.peak >= MEANINGFUL_PEAK;
      const count = meaningful ? s.microphone.count + 1 : 0;
      this.update({
        level,
        microphone: { count, ready: s.microphone.ready || count >= READINGS_FOR_READY },
      });
    } else if (isPracticeStep(s.step)) {
      this.update({ level });
    }
  }

  async continueFromMicrophone() {
    // A check that did not stop counts as stopped; the next Continue moves on.
    if (this.store.get().checking && (await this.stopCheck()).status === "error") return;
    await this.goTo("shortcut");
  }

  // ---- the keyboard shortcut ----

  private takeTap(installed: boolean) {
    if (installed) writeMarker(false);
    this.update({ tapInstalled: installed });
  }

  private async configureShortcut() {
    if (this.configuring) return;
    this.configuring = true;
    const generation = this.generation;
    const current = () => generation === this.generation && this.store.get().step === "shortcut";
    const failed = () => {
      if (generation === this.generation)
        this.update({ restarting: false, restartFailed: true, error: TEXTS.restartFailed });
    };
    try {
      const settings = this.store.get().settings;
      if (settings && (settings.shortcut !== FUNCTION_KEY || settings.shortcut_mode !== "hold")) {
        const saved = await this.client.updateSettings({
          shortcut: FUNCTION_KEY,
          shortcut_mode: "hold",
        });
        if (saved.status === "error") return failed();
        if (!current()) return;
        this.update({ settings: saved.data });
      }
      if (this.store.get().tapInstalled) return;
      if (await this.tapComesUp(current)) return;
      if (!current()) return;
      if (this.restartedHere || readMarker()) {
        this.update({ restartFailed: true });
        return;
      }
      this.restartedHere = true;
      writeMarker(true);
      if (!(await this.restart())) failed();
    } catch {
      failed();
    } finally {
      this.configuring = false;
    }
  }

  // Reads the tap's status a few times, answering whether it came up; leaving the step or
  // stopping the flow answers false at once.
  private tapComesUp(current: () => boolean): Promise<boolean> {
    return new Promise((resolve) => {
      let reads = 0;
      const schedule = () => {
        this.tapPoll = { timer: setTimeout(read, TAP_POLL_MS), resolve };
      };
      const finish = (up: boolean) => {
        this.tapPoll = null;
        resolve(up);
      };
      const read = () => {
        if (!current()) return finish(false);
        void this.client.getFunctionKeyTapStatus().then((tap) => {
          if (tap.status === "error" || !current()) return finish(false);
          reads += 1;
          if (tap.data.installed) {
            this.takeTap(true);
            finish(true);
          } else if (reads >= TAP_POLL_READS) {
            finish(false);
          } else {
            schedule();
          }
        });
      };
      schedule();
    });
  }

  private cancelTapPoll() {
    const poll = this.tapPoll;
    if (!poll) return;
    this.tapPoll = null;
    clearTimeout(poll.timer);
    poll.resolve(false);
  }

  // The progress is stored at the shortcut step first, so the restarted page opens there.
  // Answers whether the restart was asked for.
  private async restart(): Promise<boolean> {
    this.update({ restarting: true, restartFailed: false });
    const saved = await this.client.saveOnboarding(progressRecord("shortcut"));
    return saved.status === "ok" && (await this.client.restartApp()).status === "ok";
  }

  retryRestart() {
    const generation = this.generation;
    this.update({ error: "" });
    void this.restart().then((restarted) => {
      if (!restarted && generation === this.generation)
        this.update({ restarting: false, restartFailed: true, error: TEXTS.restartFailed });
    });
  }

  // Where the function key cannot be watched and the stored shortcut is the function key,
  // dictation has no shortcut at all: put the key combination back.
  useKeyCombination() {
    const generation = this.generation;
    this.update({ error: "" });
    void this.client
      .updateSettings({ shortcut: DEFAULT_KEY_COMBINATION, shortcut_mode: "hold" })
      .then((settings) => {
        if (generation !== this.generation) return;
        if (settings.status === "error") return this.update({ error: TEXTS.shortcutFailed });
        this.update({ settings: settings.data });
        // Another application may hold the combination too.
        void this.taken.refresh();
      });
  }

  // The key combination's gestures as recording modes: a start in hold mode is held, in toggle
  // mode hands-free; a stop or cancel ends it.
  private takeAction(action: ShortcutAction) {
    if (action === "none") return;
    const toggle = this.store.get().settings?.shortcut_mode === "toggle";
    this.takeMode(action === "start" ? (toggle ? "autonomous" : "held") : "idle");
  }

  private takeMode(mode: FunctionRecordingMode) {
    this.update({ mode });
    const s = this.store.get();
    if (mode === "idle" && this.heldFailure !== null) {
      const error = this.heldFailure;
      this.heldFailure = null;
      this.update({ error });
    }
    if (isPracticeStep(s.step) && s.practice.sessionId !== null && mode !== "idle") {
      this.update((c) => ({
        announcement: "",
        practice: {
          ...c.practice,
          sawHeld: c.practice.sawHeld || mode === "held",
          sawAutonomous: c.practice.sawAutonomous || mode === "autonomous",
        },
      }));
    }
    if (s.step !== "shortcut" || !readyToTest(s, this.functionKeyTap)) {
      this.pressedOnShortcut = false;
    } else if (mode !== "idle") {
      this.pressedOnShortcut = true;
    } else if (this.pressedOnShortcut && !this.advancing) {
      this.pressedOnShortcut = false;
      this.advancing = true;
      void this.goTo("message").finally(() => (this.advancing = false));
    }
  }

  // ---- practice ----

  private openSession() {
    this.session = new PracticeSession(this.client, (status, id) =>
      this.patchPractice({ session: status, sessionId: id }),
    );
    this.patchPractice(freshAttempt("opening", null));
    window.addEventListener("keydown", this.onKey, true);
  }

  private endSession() {
    this.session?.end();
    this.session = null;
    window.removeEventListener("keydown", this.onKey, true);
  }

  // "Try again" after the session expired: a new session with a new id.
  retryPractice() {
    this.endSession();
    if (isPracticeStep(this.store.get().step)) this.openSession();
  }

  // A new step, a cancelled or a failed dictation start the attempt afresh; the announcement
  // goes with it, since "Practice complete." belongs to the step it completed.
  private resetAttempt() {
    this.update((s) => ({
      announcement: "",
      practice: freshAttempt(s.practice.session, s.practice.sessionId),
    }));
  }

  private takeSnapshot(snapshot: DictationSnapshot) {
    const first = this.firstSnapshot;
    this.firstSnapshot = false;
    this.update({ snapshot });
    // The snapshot current at start is what an earlier page left behind, not a result of this one.
    if (first) return;
    const phase = snapshot.phase;
    // Only a dictation this practice saw start is its result: one begun on the shortcut step
    // ends after the practice opened and is none of its business.
    const s = this.store.get();
    const practised = isPracticeStep(s.step) && (s.practice.sawHeld || s.practice.sawAutonomous);
    if ((phase.status === "cancelled" || phase.status === "error") && !practised) return;
    if (phase.status === "cancelled") {
      this.resetAttempt();
      this.update({ error: TEXTS.cancelled });
    } else if (phase.status === "error") {
      this.resetAttempt();
      const error = practiceFailedText(phase.code);
      if (this.store.get().mode === "idle") this.update({ error });
      else this.heldFailure = error;
    } else if (phase.status === "practice_ready") {
      void this.takeOutput(phase.output);
    }
  }

  // A practice output of this session is shown in its window; it counts when it was made with
  // the step's gesture. A counted one stays in view with "Practice complete." until the user
  // goes on with Continue, so that the text the dictation made can be read.
  private takeOutput(output: PracticeOutput) {
    const s = this.store.get();
    const step = s.step;
    const practice = s.practice;
    if (!isPracticeStep(step) || !practice.sessionId || practice.accepted) return;
    if (!outputBelongs(output, practice.sessionId)) return;
    if (!gestureRuleHolds(step, practice, !this.functionKeyTap)) {
      this.update({ practice: { ...practice, output } });
      return;
    }
    this.update({
      error: "",
      announcement: TEXTS.practiceComplete,
      practice: { ...practice, accepted: true, output },
    });
  }

  // Continue after a counted practice: the success is kept once the next step is stored.
  async continuePractice() {
    const s = this.store.get();
    const step = s.step;
    const output = s.practice.output;
    if (!isPracticeStep(step) || !s.practice.accepted || !output) return;
    this.update({ error: "" });
    const stored = await this.reportPractice(step, {
      step,
      outcome: "success",
      words: output.source_word_count,
      durationMs: output.duration_ms,
    });
    if (!stored && this.store.get().step === step) this.update({ error: TEXTS.practiceSaveFailed });
  }

  // The flow's side of a practice result: it is kept only for the step being shown, and only
  // once the next step is stored.
  private async reportPractice(step: PracticeStepId, attempt: PracticeAttempt): Promise<boolean> {
    if (this.store.get().step !== step) return false;
    if (
      attempt.outcome === "success" &&
      !(
        Number.isFinite(attempt.words) &&
        Number.isFinite(attempt.durationMs) &&
        attempt.words > 0 &&
        attempt.durationMs > 0
      )
    ) {
      return false;
    }
    const next = nextStep(step);
    const generation = this.generation;
    const saved = await this.client.saveOnboarding(progressRecord(next));
    const stored = saved.status === "ok" && generation === this.generation;
    if (stored) {
      this.update((s) => ({
        attempts: [...s.attempts.filter((a) => a.step !== step), attempt],
        step: next,
        announcement: "",
      }));
    }
    return stored;
  }

  async skip() {
    const s = this.store.get();
    const step = s.step;
    if (!isPracticeStep(step)) return;
    if (
      s.snapshot?.phase.status === "recording" &&
      (await this.client.cancelDictation()).status === "error"
    ) {
      this.update({ error: TEXTS.cancelFailed });
      return;
    }
    this.update({ error: "", announcement: "" });
    const stored = await this.reportPractice(step, { step, outcome: "skipped" });
    if (!stored && this.store.get().step === step) this.update({ error: TEXTS.saveFailed });
  }

  // ---- first use and finish ----

  choose(choice: FirstUse) {
    if (this.store.get().step === "first-use") this.update({ choice });
  }

  finish() {
    const generation = this.generation;
    const progress = progressRecord("complete");
    this.update({ finishing: true, error: "" });
    void this.client.saveOnboarding(progress).then((saved) => {
      if (generation !== this.generation) return;
      if (saved.status === "error")
        return this.update({ finishing: false, error: TEXTS.finishFailed });
      writeMarker(false);
      this.options.onComplete(progress);
    });
  }
}
