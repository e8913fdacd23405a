// The dictionary view's state and its work: the first page for the current query (read 180 ms
// after the last change of a non-empty query), further pages by cursor, the add and edit dialog
// with its validity, and deletion. The core trims and validates what is saved; the page only
// keeps the save button from sending what cannot be valid.
import type {
  DictionaryEntry,
  DictionaryEntryInput,
  DictionaryErrorCode,
} from "../../bindings/types";
import type { Transport } from "../../clients/commandError";
import type { HubClient } from "../../clients/hub";
import { createStore, type Store } from "../../store";
import { LatestRead } from "../latestRead";

export const PAGE_SIZE = 50;
export const TEXT_LIMIT = 60;

export const TEXTS = {
  readFailed: "Could not read the local dictionary.",
  moreFailed: "Could not read more dictionary entries.",
  deleteFailed: "Could not delete this entry.",
  saveFailed: "Could not save this dictionary entry.",
};

// What a failed save says: the core's reason where the user can mend the entry.
function saveErrorText(code: DictionaryErrorCode | Transport): string {
  switch (code) {
    case "duplicate_vocabulary":
      return "That vocabulary entry already exists.";
    case "duplicate_replacement":
      return "That heard phrase already has a correction.";
    case "missing_recognized_text":
      return "Enter what Corvane consistently hears.";
    case "invalid_phrase":
      return "Enter a valid word or phrase.";
    default:
      return TEXTS.saveFailed;
  }
}

export interface EntryDialog {
  editing: DictionaryEntry | null;
  replacement: boolean;
  preferred: string;
  recognized: string;
}

export interface DictionaryState {
  query: string;
  items: DictionaryEntry[];
  nextCursor: string | null;
  // Shown inside the dialog while it is open, else as the page's alert.
  error: string;
  guide: boolean;
  dialog: EntryDialog | null;
  pendingDeletion: DictionaryEntry | null;
}

// A field's text counts in code points, after trimming.
function fits(text: string): boolean {
  const trimmed = text.trim();
  return trimmed.length > 0 && [...trimmed].length <= TEXT_LIMIT;
}

export function dialogValid(dialog: EntryDialog): boolean {
  return fits(dialog.preferred) && (!dialog.replacement || fits(dialog.recognized));
}

export class DictionaryController {
  readonly store: Store<DictionaryState>;
  private readonly reads = new LatestRead();
  private more: Promise<void> | null = null;
  private closed = false;

  constructor(private readonly client: HubClient) {
    this.store = createStore<DictionaryState>({
      query: "",
      items: [],
      nextCursor: null,
      error: "",
      guide: true,
      dialog: null,
      pendingDeletion: null,
    });
  }

  private patch(patch: Partial<DictionaryState>) {
    this.store.set((s) => ({ ...s, ...patch }));
  }

  open() {
    this.closed = false;
    this.read();
  }

  close() {
    this.closed = true;
    this.reads.cancel();
  }

  setQuery(query: string) {
    this.patch({ query });
    this.read();
  }

  private read() {
    const { query } = this.store.get();
    this.reads.search(query, (current) => {
      void this.client.listDictionary({ query, limit: PAGE_SIZE, cursor: null }).then((page) => {
        if (!current()) return;
        if (page.status === "error") this.patch({ error: TEXTS.readFailed });
        else this.patch({ items: page.data.items, nextCursor: page.data.nextCursor, error: "" });
      });
    });
  }

  // One page at a time, and only onto the list it continues.
  loadMore(): Promise<void> {
    if (this.more) return this.more;
    const { query, nextCursor } = this.store.get();
    if (nextCursor === null) return Promise.resolve();
    const current = this.reads.current();
    this.more = this.client
      .listDictionary({ query, limit: PAGE_SIZE, cursor: nextCursor })
      .then((page) => {
        if (!current()) return;
        if (page.status === "error") return this.patch({ error: TEXTS.moreFailed });
        const { items, nextCursor } = page.data;
        this.store.set((s) => ({ ...s, items: [...s.items, ...items], nextCursor }));
      })
      .finally(() => (this.more = null));
    return this.more;
  }

  dismissGuide() {
    this.patch({ guide: false });
  }

  openAdd(word = "") {
    this.patch({
      dialog: { editing: null, replacement: false, preferred: word, recognized: "" },
      error: "",
    });
  }

  openEdit(entry: DictionaryEntry) {
    this.patch({
      dialog: {
        editing: entry,
        replacement: entry.kind === "replacement",
        preferred: entry.preferred_text,
        recognized: entry.recognized_text ?? "",
      },
      error: "",
    });
  }

  closeDialog() {
    this.patch({ dialog: null, error: "" });
  }

  editDialog(change: Partial<Pick<EntryDialog, "replacement" | "preferred" | "recognized">>) {
    this.store.set((s) => {
      if (!s.dialog) return s;
      // The kind of a saved entry stays what it is.
      const replacement = s.dialog.editing
        ? s.dialog.replacement
        : (change.replacement ?? s.dialog.replacement);
      return { ...s, dialog: { ...s.dialog, ...change, replacement } };
    });
  }

  async save(): Promise<void> {
    const dialog = this.store.get().dialog;
    if (!dialog || !dialogValid(dialog)) return;
    this.patch({ error: "" });
    const id = dialog.editing?.id ?? null;
    const input: DictionaryEntryInput = dialog.replacement
      ? {
          kind: "replacement",
          id,
          recognized_text: dialog.recognized,
          preferred_text: dialog.preferred,
        }
      : { kind: "vocabulary", id, preferred_text: dialog.preferred };
    const saved = await this.client.saveDictionaryEntry(input);
    if (saved.status === "error") {
      this.patch({ error: saveErrorText(saved.error.code) });
      return;
    }
    if (this.closed) return;
    this.patch({ dialog: null, error: "" });
    this.read();
  }

  askDeletion(entry: DictionaryEntry | null) {
    this.patch({ pendingDeletion: entry });
  }

  // True when the entry was deleted and the confirmation closed.
  async confirmDeletion(): Promise<boolean> {
    const entry = this.store.get().pendingDeletion;
    if (!entry) return false;
    const deleted = await this.client.deleteDictionaryEntry(entry.id);
    if (deleted.status === "error") {
      this.patch({ error: TEXTS.deleteFailed });
      return false;
    }
    if (this.closed) return false;
    this.patch({ pendingDeletion: null });
    this.read();
    return true;
  }
}
