// The insights view's reads: the statistics and the newest 1000 dictations, read together at the
// start and again at every "history://changed" (which first zeroes what is shown). Answers from
// before a change, or of a read that a newer one overtook, are dropped; a failed read shows zeros
// and no rows.
import { ok } from "../../bindings/result";
import type { DictationRecord, HistoryStats } from "../../bindings/types";
import type { HubClient } from "../../clients/hub";
import { createStore, type Store } from "../../store";
import { followHistory } from "../history/follow";
import { ZERO_STATS } from "../history/historyController";
import { LatestRead } from "../latestRead";

export const RECENT_LIMIT = 1000;
export const READ_PAGE = 100;

export interface InsightsState {
  stats: HistoryStats;
  recent: DictationRecord[];
  offset: number;
}

// Pages of 100 from the newest until 1000 rows, a last page or an empty one: at most ten reads.
// A page that cannot be read fails the whole read.
export async function readRecent(client: HubClient) {
  const rows: DictationRecord[] = [];
  let offset: number | null = 0;
  while (offset !== null && rows.length < RECENT_LIMIT) {
    const page = await client.searchHistory({ query: "", limit: READ_PAGE, offset });
    if (page.status === "error") return page;
    if (page.data.items.length === 0) break;
    rows.push(...page.data.items);
    offset = page.data.nextOffset;
  }
  return ok(rows.slice(0, RECENT_LIMIT));
}

export class InsightsController {
  readonly store: Store<InsightsState>;
  // Today in the page's time zone, taken once when the view opens.
  readonly today = new Date();
  private readonly reads = new LatestRead();
  private stop: (() => void) | null = null;

  constructor(private readonly client: HubClient) {
    this.store = createStore<InsightsState>({ stats: ZERO_STATS, recent: [], offset: 0 });
  }

  open() {
    this.stop = followHistory(
      this.client,
      () => {
        this.reads.cancel();
        this.store.set((s) => ({ ...s, stats: ZERO_STATS, recent: [] }));
        this.load();
      },
      () => this.load(),
    );
  }

  close() {
    this.reads.cancel();
    this.stop?.();
    this.stop = null;
  }

  private load() {
    this.reads.now((current) => {
      void Promise.all([this.client.getHistoryStats(), readRecent(this.client)]).then(
        ([stats, recent]) => {
          if (!current()) return;
          if (stats.status === "ok" && recent.status === "ok")
            this.store.set((s) => ({ ...s, stats: stats.data, recent: recent.data }));
          else this.store.set((s) => ({ ...s, stats: ZERO_STATS, recent: [] }));
        },
      );
    });
  }

  movePeriod(by: number) {
    this.store.set((s) => ({ ...s, offset: s.offset + by }));
  }
}
