// Reads the permission snapshot on request and, while the microphone is not granted, again by
// itself every 2000 ms; a read that failed is tried again the same way, since it says nothing of
// the microphone. A request while a read is under way shares that read; a request cancels a
// pending timed read and reads at once. A timed read that falls due while the page is hidden
// waits until it is shown again. Results go to the handler until the poller is closed; after
// that, requests fail.
import type { PermissionSnapshot } from "../../bindings/types";
import { whenShown } from "../../pageVisibility";

export const PERMISSION_POLL_MS = 2000;

export class PermissionPoller {
  private reading: Promise<PermissionSnapshot> | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private cancelWait: (() => void) | null = null;
  private closed = false;

  constructor(
    private readonly read: () => Promise<PermissionSnapshot>,
    private readonly handle: (snapshot: PermissionSnapshot) => void,
  ) {}

  request(): Promise<PermissionSnapshot> {
    if (this.closed) return Promise.reject(new Error("Permission view is closed"));
    this.cancelTimer();
    if (this.reading) return this.reading;
    const reading = this.read().then(
      (snapshot) => {
        this.reading = null;
        if (!this.closed) {
          this.handle(snapshot);
          if (snapshot.microphone !== "granted") this.readLater();
        }
        return snapshot;
      },
      (error: unknown) => {
        this.reading = null;
        if (!this.closed) this.readLater();
        throw error;
      },
    );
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
        this.request().catch(() => undefined);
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
