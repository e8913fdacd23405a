// The practice session the page keeps open with the core while a practice step is shown: a
// fresh random id, opened once and renewed every 2000 ms (the core takes a session for a
// dictation only when it was renewed less than 6 s before). A failed open or renewal expires
// the session; ending it closes it. A session that expired or ended ignores the late answers of
// its own calls.
import type { HubClient } from "../../clients/hub";

export const PRACTICE_RENEW_MS = 2000;

export type SessionStatus = "idle" | "opening" | "ready" | "error";

// 32 bytes from the platform's cryptographic source as 64 lower-case hexadecimal digits.
export function newSessionId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export class PracticeSession {
  readonly id = newSessionId();
  private live = true;
  private closed = false;
  private readonly timer: ReturnType<typeof setInterval>;

  // Opens the session at once; `report` hears "ready" with the id once the core has opened it,
  // or "error" once it expired.
  constructor(
    private readonly client: HubClient,
    private readonly report: (status: SessionStatus, id: string | null) => void,
  ) {
    this.timer = setInterval(() => {
      void this.client.renewPracticeSession(this.id).then((renewed) => {
        if (renewed.status === "error") this.expire();
      });
    }, PRACTICE_RENEW_MS);
    void this.client.openPracticeSession(this.id).then((opened) => {
      if (opened.status === "error") this.expire();
      else if (this.live) this.report("ready", this.id);
    });
  }

  // Stops renewing and closes the session; its later answers change nothing.
  end() {
    this.live = false;
    clearInterval(this.timer);
    this.close();
  }

  private expire() {
    if (!this.live) return;
    this.end();
    this.report("error", null);
  }

  private close() {
    if (this.closed) return;
    this.closed = true;
    void this.client.closePracticeSession(this.id);
  }
}
