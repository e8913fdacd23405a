// Reads the permission snapshot on request and, while the microphone is not granted, again by
// itself every 2000 ms; a read that failed is tried again the same way, since it says nothing of
// the microphone. A request while a read is under way shares that read; a request cancels a
// pending timed read and reads at once. A timed read that falls due while the page is hidden
// waits until it is shown again. Snapshots go to the handler until the poller is closed; after
// that, requests answer "closed".
import { err, type Result } from "../../bindings/result";
import type { PermissionSnapshot } from "../../bindings/types";
import { whenShown } from "../../pageVisibility";

export const PERMISSION_POLL_MS = 2000;

export type PermissionRead<Failure> = Result<PermissionSnapshot, Failure>;

export class PermissionPoller<Failure = unknown> {
  private reading: Promise<PermissionRead<Failure>> | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private cancelWait: (() => void) | null = null;
  private closed = false;

  constructor(
    private readonly read: () => Promise<PermissionRead<Failure>>,
    private readonly handle: (snapshot: PermissionSnapshot) => void,
  ) {}

  request(): Promise<PermissionRead<Failure | "closed">> {
    if (this.closed) return Promise.resolve(err("closed" as const));
    this.cancelTimer();
    if (this.reading) return this.reading;
    const reading = this.read().then((read) => {
      this.reading = null;
      if (this.closed) return read;
      if (read.status === "error") this.readLater();
      else {
        this.handle(read.data);
        if (read.data.microphone !== "granted") this.readLater();
      }
      return read;
    });
    this.reading = reading;
    return reading;
  }

  close() {
    this.closed = true;
    this.cancelTimer();
  }

  private readLater() {
    this.timer = setTimeout(() => {
      this.timer = null;
      this.cancelWait = whenShown(() => {
        this.cancelWait = null;
        void this.request();
      });
    }, PERMISSION_POLL_MS);
  }

  private cancelTimer() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.cancelWait?.();
    this.cancelWait = null;
  }
}
