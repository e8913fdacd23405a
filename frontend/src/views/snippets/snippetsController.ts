// The snippets view's reading and writing: the list for the current query (read 180 ms after
// the last change of a non-empty query, only the newest read counting), and saving, toggling and
// deleting, each followed by a fresh read. Failures become the view's error text.
import type { Snippet, SnippetErrorCode, SnippetInput } from "../../bindings/types";
import type { Transport } from "../../clients/commandError";
import type { HubClient } from "../../clients/hub";
import { createStore, type Store } from "../../store";
import { LatestRead } from "../latestRead";

export const TEXTS = {
  readFailed: "Could not read your local snippets.",
  saveFailed: "Could not save this snippet.",
  deleteFailed: "Could not delete this snippet.",
};

// What a failed save says: the core's reason where the user can mend the snippet.
function saveErrorText(code: SnippetErrorCode | Transport): string {
  switch (code) {
    case "duplicate_trigger":
      return "A snippet with that spoken trigger already exists.";
    case "conflicting_dictionary":
      return "That spoken trigger is already used by your dictionary.";
    case "invalid_trigger":
      return "Enter a valid spoken trigger.";
    case "invalid_expansion":
      return "Enter a valid expansion.";
    case "not_found":
      return "This snippet no longer exists.";
    default:
      return TEXTS.saveFailed;
  }
}

export interface SnippetsState {
  query: string;
  items: Snippet[];
  loaded: boolean;
  error: string | null;
}

export class SnippetsController {
  readonly store: Store<SnippetsState>;
  private readonly reads = new LatestRead();
  private gone = false;

  constructor(private readonly client: HubClient) {
    this.store = createStore<SnippetsState>({ query: "", items: [], loaded: false, error: null });
  }

  private patch(patch: Partial<SnippetsState>) {
    this.store.set((s) => ({ ...s, ...patch }));
  }

  setQuery(query: string) {
    this.patch({ query });
    this.reload();
  }

  setError(error: string | null) {
    this.patch({ error });
  }

  // Reads the list for the current query; a newer reload cancels the wait and drops the answer
  // of an older one.
  reload() {
    const query = this.store.get().query;
    this.reads.search(query, (current) => {
      void this.client.listSnippets({ query }).then((items) => {
        if (!current()) return;
        if (items.status === "ok") this.patch({ items: items.data, loaded: true, error: null });
        else this.patch({ loaded: true, error: TEXTS.readFailed });
      });
    });
  }

  // Resolves to whether it was saved; a failure sets the error text of its code.
  async save(input: SnippetInput): Promise<boolean> {
    this.patch({ error: null });
    const saved = await this.client.saveSnippet(input);
    if (saved.status === "error") {
      if (!this.gone) this.patch({ error: saveErrorText(saved.error.code) });
      return false;
    }
    this.reload();
    return true;
  }

  toggle(snippet: Snippet): Promise<boolean> {
    return this.save({
      id: snippet.id,
      trigger_text: snippet.trigger_text,
      expansion_text: snippet.expansion_text,
      expansion_document: snippet.expansion_document,
      enabled: !snippet.enabled,
    });
  }

  async remove(snippet: Snippet): Promise<boolean> {
    const deleted = await this.client.deleteSnippet(snippet.id);
    if (deleted.status === "error") {
      if (!this.gone) this.patch({ error: TEXTS.deleteFailed });
      return false;
    }
    this.reload();
    return true;
  }

  open() {
    this.gone = false;
    this.reload();
  }

  dispose() {
    this.gone = true;
    this.reads.cancel();
  }
}
