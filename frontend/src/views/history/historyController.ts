// The dictation view's state and its work: the running totals, the first page of the history for
// the current query (searched 180 ms after the last change of a non-empty query), the earlier
// pages, copying and deleting. The view renders what the store holds.
//
// Every "history://changed" raises the generation and starts again from nothing; an answer is
// applied only when the generation is the one its request was sent under. Of the first-page
// requests only the newest counts, and an earlier page is dropped when the query changed.
import type { DictationRecord, HistoryStats } from "../../bindings/types";
import type { HubClient } from "../../clients/hub";
import { createStore, type Store } from "../../store";
import type { Toast } from "../../toasts";
import { LatestRead } from "../latestRead";
import { followHistory } from "./follow";

export const PAGE_SIZE = 24;
export const COPIED_MS = 1500;

export const TEXTS = {
  copied: "Copied",
  copyFailed: "Could not copy this dictation",
  deleted: "Dictation deleted",
  deleteFailed: "Could not delete this dictation",
  earlierFailed: "Could not load earlier dictations",
};

export const ZERO_STATS: HistoryStats = {
  total_words: 0,
  average_wpm: 0,
  current_streak_days: 0,
  words_corrected: 0,
  dictionary_fixes: 0,
};

export interface HistoryState {
  query: string;
  items: DictationRecord[];
  nextOffset: number | null;
  loading: boolean;
  stats: HistoryStats;
  pendingDeletion: DictationRecord | null;
}

export class HistoryController {
  readonly store: Store<HistoryState>;
  private generation = 0;
  private readonly firstPages = new LatestRead();
  private earlier: Promise<void> | null = null;
  private stop: (() => void) | null = null;

  constructor(
    private readonly client: HubClient,
    private readonly toast: (toast: Toast) => void,
  ) {
    this.store = createStore<HistoryState>({
      query: "",
      items: [],
      nextOffset: null,
      loading: true,
      stats: ZERO_STATS,
      pendingDeletion: null,
    });
  }

  private patch(patch: Partial<HistoryState>) {
    this.store.set((s) => ({ ...s, ...patch }));
  }

  // Loads once the subscription is in place.
  open() {
    this.stop = followHistory(
      this.client,
      () => this.changed(),
      () => this.reload(),
    );
  }

  close() {
    this.generation += 1;
    this.stop?.();
    this.stop = null;
    this.firstPages.cancel();
  }

  private changed() {
    this.generation += 1;
    this.patch({ items: [], nextOffset: null, pendingDeletion: null, stats: ZERO_STATS });
    this.reload();
  }

  private reload() {
    const generation = this.generation;
    void this.client.getHistoryStats().then((stats) => {
      if (generation === this.generation)
        this.patch({ stats: stats.status === "ok" ? stats.data : ZERO_STATS });
    });
    this.loadFirstPage();
  }

  setQuery(query: string) {
    this.patch({ query });
    this.loadFirstPage();
  }

  private loadFirstPage() {
    const generation = this.generation;
    const { query } = this.store.get();
    this.patch({ loading: true });
    this.firstPages.search(query, (newest) => {
      const current = () => newest() && generation === this.generation;
      void this.client.searchHistory({ query, limit: PAGE_SIZE, offset: 0 }).then((page) => {
        if (!current()) return;
        const { items, nextOffset } =
          page.status === "ok" ? page.data : { items: [], nextOffset: null };
        this.patch({ items, nextOffset, loading: false });
      });
    });
  }

  // One page at a time, so that a second press cannot append the same rows twice.
  loadEarlier(): Promise<void> {
    if (this.earlier) return this.earlier;
    const { query, nextOffset } = this.store.get();
    if (nextOffset === null) return Promise.resolve();
    const generation = this.generation;
    const firstPage = this.firstPages.current();
    this.earlier = this.client
      .searchHistory({ query, limit: PAGE_SIZE, offset: nextOffset })
      .then((page) => {
        if (page.status === "error") {
          if (generation === this.generation)
            this.toast({ title: TEXTS.earlierFailed, tone: "error" });
          return;
        }
        const s = this.store.get();
        if (generation !== this.generation || !firstPage() || s.query !== query) return;
        this.patch({ items: [...s.items, ...page.data.items], nextOffset: page.data.nextOffset });
      })
      .finally(() => (this.earlier = null));
    return this.earlier;
  }

  copy(record: DictationRecord): Promise<void> {
    return this.client
      .copyText(record.transcript)
      .then((copied) =>
        copied.status === "ok"
          ? this.toast({ title: TEXTS.copied, identity: "history-copied", durationMs: COPIED_MS })
          : this.toast({ title: TEXTS.copyFailed, tone: "error" }),
      );
  }

  askDeletion(record: DictationRecord | null) {
    this.patch({ pendingDeletion: record });
  }

  // True when the dictation was deleted and the dialog closed.
  async confirmDeletion(): Promise<boolean> {
    const record = this.store.get().pendingDeletion;
    if (!record) return false;
    const deleted = await this.client.deleteDictation(record.id);
    if (deleted.status === "error") {
      this.toast({ title: TEXTS.deleteFailed, tone: "error" });
      return false;
    }
    this.store.set((s) => ({
      ...s,
      items: s.items.filter((item) => item.id !== record.id),
      pendingDeletion: s.pendingDeletion?.id === record.id ? null : s.pendingDeletion,
    }));
    this.toast({ title: TEXTS.deleted });
    return true;
  }
}
