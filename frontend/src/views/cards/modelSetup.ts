// The model setup control: follows the core's download and verification of the speech model
// by reading its snapshot every 1000 ms until the model is ready or its setup failed, and retries
// a failed setup. Only the newest run counts, and in it only the newest read. A retry is shown as
// under way until the core has answered it, and as failed again when it ends where it began.
import type { ErrorCode, ModelDownloadSnapshot } from "../../bindings/types";
import type { CommandError, Transport } from "../../clients/commandError";
import type { HubClient } from "../../clients/hub";
import { createStore, type Store } from "../../store";

export const MODEL_POLL_MS = 1000;

// The core keeps the phase "missing" with an error when its model manifest names no files it
// could ever fetch (a build made without the published model files): nothing will change, so
// there is nothing to wait for or retry.
export function noModelSource(snapshot: ModelDownloadSnapshot): boolean {
  return snapshot.phase === "missing" && snapshot.error !== null;
}

// The setup's failures that the card names; any other, or a call that got no answer, shows as a
// model that could not be loaded.
function setupFailure(code: ErrorCode | Transport): ErrorCode {
  switch (code) {
    case "disk_full":
    case "model_integrity":
    case "model_download":
      return code;
    default:
      return "model_load";
  }
}

// "running" from Retry until the core answers; "failed-again" when that retry left the setup
// failed; "none" otherwise.
export type RetryState = "none" | "running" | "failed-again";

export class ModelSetupControl {
  readonly store: Store<ModelDownloadSnapshot | null> = createStore<ModelDownloadSnapshot | null>(
    null,
  );
  readonly retryState: Store<RetryState> = createStore<RetryState>("none");
  // The user closed the notice of a build without a model; it stays closed until the next start
  // (Settings still says so).
  readonly noticeClosed: Store<boolean> = createStore<boolean>(false);
  private run = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly client: HubClient) {}

  start() {
    this.begin(false);
  }

  // Asks the core to prepare the model again (get_model_status does that) while the polling
  // goes on; once it answers, a fresh read decides whether to go on.
  retry() {
    if (this.retryState.get() === "running") return;
    this.begin(true);
  }

  closeNotice() {
    this.noticeClosed.set(true);
  }

  dispose() {
    this.run += 1;
    this.retryState.set("none");
    this.cancelTimer();
  }

  private begin(retry: boolean) {
    const run = ++this.run;
    this.cancelTimer();
    let latestRead = 0;
    let statusPending = retry;
    const current = () => run === this.run;
    this.retryState.set(retry ? "running" : "none");
    // The retry's outcome, once the core has answered it and a read has shown where it stands.
    const settle = (snapshot: ModelDownloadSnapshot) => {
      if (retry && !statusPending)
        this.retryState.set(snapshot.phase === "failed" ? "failed-again" : "none");
    };
    const fail = (failure: CommandError<ErrorCode | Transport>) => {
      if (!current()) return;
      this.run += 1; // the polling stops
      this.cancelTimer();
      const last = this.store.get();
      this.store.set({
        phase: "failed",
        downloaded_bytes: last?.downloaded_bytes ?? 0,
        total_bytes: last?.total_bytes ?? 0,
        error: setupFailure(failure.code),
      });
      if (retry) this.retryState.set("failed-again");
    };
    const read = () => {
      const number = ++latestRead;
      this.cancelTimer();
      void this.client.getModelDownloadSnapshot().then((answer) => {
        if (answer.status === "error") return fail(answer.error);
        const snapshot = answer.data;
        if (!current() || number !== latestRead) return;
        this.store.set(snapshot);
        settle(snapshot);
        const settled = snapshot.phase === "failed" || noModelSource(snapshot);
        if (snapshot.phase !== "ready" && (!settled || statusPending)) {
          this.timer = setTimeout(read, MODEL_POLL_MS);
        }
      });
    };
    if (retry) {
      void this.client.getModelStatus().then((status) => {
        if (status.status === "error") return fail(status.error);
        if (!current()) return;
        statusPending = false;
        read();
      });
    }
    read();
  }

  private cancelTimer() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
