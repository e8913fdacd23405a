// The scratchpad window's store: the open tabs and the stored notes, with saving behind the
// user's typing. An edit restarts a 300 ms timer; saves run one at a time through a queue and
// repeat until no tab has unsaved changes, so an edit made while a save is in flight goes out
// right after it. A draft that holds only white space is never sent. Closing a tab, deleting a
// note and finishing the window's close all save first and stop when that failed, so nothing
// unsaved is lost silently.
import type { ScratchpadDocument, ScratchpadNote } from "../../bindings/types";
import type { ScratchpadClient, ScratchpadFailure } from "../../clients/scratchpad";
import { createStore, type Store } from "../../store";
import { documentToHtml, documentToText, emptyDocument } from "./document";

export const AUTOSAVE_DELAY_MS = 300;

export interface Tab {
  key: string;
  id: string | null;
  title: string;
  // Whether the title is the user's (typed, or a stored note's). One the core made from the text
  // is made again at each save, so a note first saved after its first word is not named by it.
  named: boolean;
  document: ScratchpadDocument;
  version: number;
  savedVersion: number;
}

export interface ScratchpadSnapshot {
  notes: ScratchpadNote[];
  tabs: Tab[];
  active: string;
  error: ScratchpadFailure | null;
  closing: boolean;
  loaded: boolean;
}

export const hasUnsaved = (tab: Tab) => tab.version !== tab.savedVersion;
const blank = (text: string) => text.trim() === "";
const SAVE = "save note";

export class ScratchpadStore {
  readonly store: Store<ScratchpadSnapshot>;
  private drafts = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private queue: Promise<boolean> = Promise.resolve(true);
  private loading: Promise<void> | null = null;
  private quitRequested = false;

  constructor(readonly client: ScratchpadClient) {
    const draft = this.newDraft();
    this.store = createStore<ScratchpadSnapshot>({
      notes: [],
      tabs: [draft],
      active: draft.key,
      error: null,
      closing: false,
      loaded: false,
    });
  }

  get snapshot(): ScratchpadSnapshot {
    return this.store.get();
  }

  activeTab(): Tab | undefined {
    const { tabs, active } = this.snapshot;
    return tabs.find((t) => t.key === active);
  }

  load(): Promise<void> {
    this.loading ??= this.read();
    return this.loading;
  }

  retryLoad(): Promise<void> {
    this.loading = this.read();
    return this.loading;
  }

  private async read() {
    const listed = await this.client.listNotes();
    if (listed.status === "error") {
      this.update({ error: listed.error });
      return;
    }
    const notes = listed.data;
    this.store.set((s) => {
      const untouched = s.tabs.length === 1 && s.tabs[0].id === null && s.tabs[0].version === 0;
      const next = { ...s, notes, loaded: true, error: null };
      if (notes.length === 0 || !untouched) return next;
      const tab = tabOf(notes[0]);
      return { ...next, tabs: [tab], active: tab.key };
    });
  }

  edit(document: ScratchpadDocument) {
    this.change((tab) => ({ ...tab, document }));
  }

  rename(title: string) {
    this.change((tab) => ({ ...tab, title, named: !blank(title) }));
  }

  private change(apply: (tab: Tab) => Tab) {
    if (this.snapshot.closing) return;
    this.store.set((s) => ({
      ...s,
      tabs: s.tabs.map((t) => (t.key === s.active ? { ...apply(t), version: t.version + 1 } : t)),
    }));
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), AUTOSAVE_DELAY_MS);
  }

  newNote() {
    const draft = this.newDraft();
    this.store.set((s) => ({ ...s, tabs: [...s.tabs, draft], active: draft.key }));
  }

  select(key: string) {
    this.update({ active: key });
  }

  open(note: ScratchpadNote) {
    const open = this.snapshot.tabs.find((t) => t.id === note.id);
    if (open) {
      this.select(open.key);
      return;
    }
    const tab = tabOf(note);
    this.store.set((s) => ({ ...s, tabs: [...s.tabs, tab], active: tab.key }));
  }

  // Saves everything unsaved after the saves already queued; resolves to whether all of it got
  // saved.
  flush(): Promise<boolean> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.queue = this.queue.then(() => this.saveRun());
    return this.queue;
  }

  private async saveRun(): Promise<boolean> {
    for (;;) {
      const tab = this.snapshot.tabs.find(hasUnsaved);
      if (!tab) {
        if (this.snapshot.error?.operation === SAVE) this.update({ error: null });
        return true;
      }
      if (tab.id === null && blank(documentToText(tab.document)) && blank(tab.title)) {
        this.updateTab(tab.key, (t) => ({ ...t, savedVersion: tab.version }));
        continue;
      }
      // A blank title asks the core for one made from the text; a note whose text was cleared
      // keeps the one it has, since a note with neither is refused.
      const text = documentToText(tab.document);
      const saved = await this.client.saveNote({
        id: tab.id,
        title: tab.named || blank(text) ? tab.title : "",
        document: tab.document,
      });
      if (saved.status === "error") {
        this.update({ error: saved.error });
        return false;
      }
      const note = saved.data;
      this.store.set((s) => ({
        ...s,
        tabs: s.tabs.map((t) =>
          t.key !== tab.key
            ? t
            : {
                ...t,
                id: note.id,
                savedVersion: tab.version,
                // The core's title is taken unless the user has typed one since.
                title: t.named ? t.title : note.title,
              },
        ),
        notes: [note, ...s.notes.filter((n) => n.id !== note.id)],
        error: null,
      }));
    }
  }

  async closeTab(key: string): Promise<void> {
    if (!(await this.flush())) return;
    this.store.set((s) => this.without(s, (t) => t.key === key));
  }

  async deleteNote(id: string): Promise<boolean> {
    if (!(await this.flush())) return false;
    const deleted = await this.client.deleteNote(id);
    if (deleted.status === "error") {
      this.update({ error: deleted.error });
      return false;
    }
    this.store.set((s) => ({
      ...this.without(s, (t) => t.id === id),
      notes: s.notes.filter((n) => n.id !== id),
      error: null,
    }));
    return true;
  }

  // The tabs without those that `drop` picks: a new draft when none is left, and the first
  // remaining tab shown when the shown one went.
  private without(s: ScratchpadSnapshot, drop: (tab: Tab) => boolean): ScratchpadSnapshot {
    let tabs = s.tabs.filter((t) => !drop(t));
    if (tabs.length === 0) tabs = [this.newDraft()];
    const active = tabs.some((t) => t.key === s.active) ? s.active : tabs[0].key;
    return { ...s, tabs, active };
  }

  async copy(): Promise<boolean> {
    const tab = this.activeTab();
    if (!tab) return false;
    const copied = await this.client.copy(
      documentToText(tab.document),
      documentToHtml(tab.document),
    );
    if (copied.status === "error") {
      this.update({ error: copied.error });
      return false;
    }
    if (this.snapshot.error?.operation === "copy note") this.update({ error: null });
    return true;
  }

  // The window's close: save, then tell the core. A quit asked for while a plain close is
  // finishing is answered with a second finish that lets the application quit.
  async close(quit: boolean): Promise<void> {
    if (quit) this.quitRequested = true;
    if (this.snapshot.closing) return;
    this.update({ closing: true });
    if (await this.flush()) {
      const asked = this.quitRequested;
      const finished = await this.client.finishClose(asked);
      if (finished.status === "error") this.update({ error: finished.error });
      if (!asked && this.quitRequested) {
        const again = await this.client.finishClose(true);
        if (again.status === "error") this.update({ error: again.error });
      }
    }
    this.quitRequested = false;
    this.update({ closing: false });
  }

  report(error: ScratchpadFailure) {
    this.update({ error });
  }

  dismissError() {
    this.update({ error: null });
  }

  dispose() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private newDraft(): Tab {
    this.drafts += 1;
    return {
      key: `draft-${this.drafts}`,
      id: null,
      title: "",
      named: false,
      document: emptyDocument(),
      version: 0,
      savedVersion: 0,
    };
  }

  private update(patch: Partial<ScratchpadSnapshot>) {
    this.store.set((s) => ({ ...s, ...patch }));
  }

  private updateTab(key: string, apply: (tab: Tab) => Tab) {
    this.store.set((s) => ({ ...s, tabs: s.tabs.map((t) => (t.key === key ? apply(t) : t)) }));
  }
}

function tabOf(note: ScratchpadNote): Tab {
  return {
    key: note.id,
    id: note.id,
    title: note.title,
    named: true,
    document: note.document,
    version: 0,
    savedVersion: 0,
  };
}
