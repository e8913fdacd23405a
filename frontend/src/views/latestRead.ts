// The reads behind a list view, of which only the newest counts: each new read cancels the wait
// of the one before and drops the answers still to come for it, so that a slow answer to an
// older query never overwrites a newer one's. A search waits until the typing paused for
// SEARCH_DELAY_MS, except for the empty query, which reads at once.
export const SEARCH_DELAY_MS = 180;

// Tells an answer whether the read it belongs to is still the newest.
export type Current = () => boolean;

export class LatestRead {
  private latest = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  // Starts a read at once; `send` gets the check for its answers.
  now(send: (current: Current) => void): void {
    this.cancel();
    send(this.current());
  }

  // Starts the read for `query`, once typing paused unless it is empty.
  search(query: string, send: (current: Current) => void): void {
    if (query === "") {
      this.now(send);
      return;
    }
    this.cancel();
    const current = this.current();
    this.timer = setTimeout(() => {
      this.timer = null;
      send(current);
    }, SEARCH_DELAY_MS);
  }

  // The check for the newest read as it stands, for the reads that continue it (a next page).
  current(): Current {
    const read = this.latest;
    return () => read === this.latest;
  }

  // Cancels the wait and drops every answer still to come.
  cancel(): void {
    this.latest += 1;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
