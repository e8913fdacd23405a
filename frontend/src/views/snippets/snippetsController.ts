// The snippets view's reading and writing: the list for the current query (read 180 ms after
// the last change of a non-empty query, only the newest read counting), and saving, toggling and
// deleting, each followed by a fresh read. Failures become the view's error text.
import type { Snippet, SnippetInput } from "../../bindings/types";
import { HubClientError, type HubClient } from "../../clients/hub";
import { createStore, type Store } from "../../store";
import { LatestRead } from "../latestRead";

export const TEXTS = {
  readFailed: "Could not read your local snippets.",
  saveFailed: "Could not save this snippet.",
  deleteFailed: "Could not delete this snippet.",
};

const SAVE_ERRORS: Record<string, string> = {
  duplicate_trigger: "A snippet with that spoken trigger already exists.",
  conflicting_dictionary: "That spoken trigger is already used by your dictionary.",
  invalid_trigger: "Enter a valid spoken trigger.",
  invalid_expansion: "Enter a valid expansion.",
  not_found: "This snippet no longer exists.",
};

export function saveErrorText(error: unknown): string {
  return (error instanceof HubClientError && SAVE_ERRORS[error.code]) || TEXTS.saveFailed;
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
      this.client.listSnippets({ query }).then(
        (items) => current() && this.patch({ items, loaded: true, error: null }),
        () => current() && this.patch({ loaded: true, error: TEXTS.readFailed }),
      );
    });
  }

  // Resolves to whether it was saved; a failure sets the error text of its code.
  async save(input: SnippetInput): Promise<boolean> {
    this.patch({ error: null });
    try {
      await this.client.saveSnippet(input);
    } catch (error) {
      if (!this.gone) this.patch({ error: saveErrorText(error) });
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
    try {
      await this.client.deleteSnippet(snippet.id);
    } catch {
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
