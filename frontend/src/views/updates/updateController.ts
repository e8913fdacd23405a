// The hub's update controller: background checks (at start, every five minutes, and on focus or
// visibility when five minutes have passed), the visible check behind the update dialog, and the
// install with its progress and the restart. All of it runs on the page's one event loop; the
// shared check and the install mark keep two checks or two installs from running at once.
import { APP_VERSION } from "../../version";
import type { DownloadEvent, UpdateHandle, UpdateResult } from "../../clients/update";
import { createStore, type Store } from "../../store";

export const CHECK_INTERVAL_MS = 300000;

export type UpdatePresentation =
  | { status: "checking" }
  | { status: "current" }
  | { status: "available"; version: string }
  | { status: "downloading"; version: string; percent: number | null }
  | { status: "installing"; version: string }
  | { status: "relaunching"; version: string };

// "unavailable": this build has no update source, so there is nothing to check.
export type CheckDialogStatus = null | "checking" | "checked" | "error" | "unavailable";

export interface UpdateState {
  presentation: UpdatePresentation;
  dialog: CheckDialogStatus;
  // What the last failed check said went wrong, when it said.
  failure: string | null;
}

// What the controller needs of the update client.
export interface UpdatePort {
  check(): Promise<UpdateResult<UpdateHandle | null>>;
  relaunch(): Promise<UpdateResult<undefined>>;
}

export interface UpdateControllerOptions {
  enabled: boolean;
  // Shows a failure: the text, and what failed when the updater said.
  report: (text: string, detail?: string) => void;
  now?: () => number;
}

export const UPDATE_FAILED = "Update failed. Try again.";
export const RESTART_TO_FINISH = "Update installed. Restart Corvane to finish.";

export function presentationText(p: UpdatePresentation): string {
  switch (p.status) {
    case "checking":
      return "Checking for updates…";
    case "current":
      return `Corvane ${APP_VERSION} is up to date.`;
    case "available":
      return `Corvane ${p.version} is available.`;
    case "downloading":
      return p.percent === null ? "Downloading update…" : `Downloading update… ${p.percent}%`;
    case "installing":
      return "Installing update…";
    case "relaunching":
      return "Restarting Corvane…";
  }
}

export const NOT_SET_UP_TEXT = "Updates are not set up for this build.";

// The updater's sentence of what failed, as a sentence of its own ("The update server answered
// 503."); none when it gave none.
export function failureDetail(reason: string | undefined): string | undefined {
  if (!reason) return undefined;
  const sentence = reason.charAt(0).toUpperCase() + reason.slice(1);
  return /[.!?]$/.test(sentence) ? sentence : `${sentence}.`;
}

// The whole percentage received of the total, at most 100; none without a positive total.
export function downloadPercent(received: number, total: number | null): number | null {
  if (total === null || !(total > 0)) return null;
  return Math.min(100, Math.floor((received / total) * 100));
}

export class UpdateController {
  readonly store: Store<UpdateState> = createStore<UpdateState>({
    presentation: { status: "checking" },
    dialog: null,
    failure: null,
  });
  private handle: UpdateHandle | null = null;
  private installing = false;
  private gone = false;
  // The build has no update source: no check asks anything any more.
  private notSetUp = false;
  private running: Promise<"checked" | "error" | "unavailable"> | null = null;
  private lastCheckStart: number | null = null;
  private dialogOpening = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly now: () => number;

  constructor(
    private readonly client: UpdatePort,
    private readonly options: UpdateControllerOptions,
  ) {
    this.now = options.now ?? (() => Date.now());
  }

  // Starts the background checks when the hub appears (again, after a dispose).
  start(): void {
    if (!this.options.enabled) return;
    this.gone = false;
    void this.runCheck();
    this.timer = setInterval(() => void this.runCheck(), CHECK_INTERVAL_MS);
    window.addEventListener("focus", this.onAttention);
    document.addEventListener("visibilitychange", this.onAttention);
  }

  // The hub has gone: no more checks, and the held update is released.
  dispose(): void {
    if (this.gone) return;
    this.gone = true;
    this.stopBackground();
    const held = this.handle;
    this.handle = null;
    if (held) void held.dispose();
  }

  private stopBackground() {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    window.removeEventListener("focus", this.onAttention);
    document.removeEventListener("visibilitychange", this.onAttention);
  }

  // The visible check of the update dialog.
  check(): void {
    if (this.notSetUp) {
      this.setDialog("unavailable");
      return;
    }
    if (this.installing) {
      this.setDialog("checked");
      return;
    }
    this.setDialog("checking");
    const opening = ++this.dialogOpening;
    void this.runCheck().then((outcome) => {
      if (opening === this.dialogOpening && this.store.get().dialog !== null)
        this.setDialog(outcome);
    });
  }

  closeCheck(): void {
    this.dialogOpening++;
    this.setDialog(null);
  }

  async install(): Promise<void> {
    const handle = this.handle;
    if (!handle || this.installing) return;
    this.installing = true;
    const version = handle.version;
    let received = 0;
    let total: number | null = null;
    this.present({ status: "downloading", version, percent: null });
    const onProgress = (event: DownloadEvent) => {
      if (event.status === "finished") {
        this.present({ status: "installing", version });
        return;
      }
      if (event.status === "started") {
        received = 0;
        total = event.totalBytes;
      } else {
        received += event.chunkBytes;
      }
      this.present({ status: "downloading", version, percent: downloadPercent(received, total) });
    };
    const installed = await handle.downloadAndInstall(onProgress);
    if (installed.status === "error") {
      this.installing = false;
      this.present({ status: "available", version });
      this.options.report(UPDATE_FAILED, failureDetail(installed.error.reason));
      return;
    }
    this.present({ status: "installing", version });
    this.present({ status: "relaunching", version });
    const relaunched = await this.client.relaunch();
    // The install mark stays: the new version runs at the next start.
    if (relaunched.status === "error")
      this.options.report(RESTART_TO_FINISH, failureDetail(relaunched.error.reason));
  }

  private readonly onAttention = () => {
    if (document.visibilityState !== "visible") return;
    if (this.lastCheckStart !== null && this.now() - this.lastCheckStart < CHECK_INTERVAL_MS)
      return;
    void this.runCheck();
  };

  private runCheck(): Promise<"checked" | "error" | "unavailable"> {
    if (this.notSetUp) return Promise.resolve("unavailable");
    if (this.installing || this.gone) return Promise.resolve("checked");
    if (this.running) return this.running;
    this.lastCheckStart = this.now();
    const run = async (): Promise<"checked" | "error" | "unavailable"> => {
      const result = await this.client.check();
      if (this.installing || this.gone) {
        if (result.status === "ok" && result.data && result.data !== this.handle) {
          void result.data.dispose();
        }
        return "checked";
      }
      if (result.status === "error") {
        if (result.error.notSetUp) {
          // Asking again would only be refused the same way.
          this.notSetUp = true;
          this.stopBackground();
          this.present({ status: "current" });
          return "unavailable";
        }
        if (!this.handle) this.present({ status: "current" });
        this.store.set((s) => ({ ...s, failure: result.error.reason ?? null }));
        return "error";
      }
      const replaced = this.handle;
      this.handle = result.data;
      this.store.set((s) => ({ ...s, failure: null }));
      this.present(
        result.data ? { status: "available", version: result.data.version } : { status: "current" },
      );
      if (replaced && replaced !== result.data) void replaced.dispose();
      return "checked";
    };
    this.running = run().finally(() => {
      this.running = null;
    });
    return this.running;
  }

  private present(presentation: UpdatePresentation) {
    if (this.gone) return;
    this.store.set((s) => ({ ...s, presentation }));
  }

  private setDialog(dialog: CheckDialogStatus) {
    this.store.set((s) => ({ ...s, dialog }));
  }
}
