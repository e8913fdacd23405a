// The stored key combination that another application holds (a window manager's Alt+Space), so
// that the core could not register it and dictation has no shortcut: which one it is, read from
// the shortcut's readiness (get_function_key_tap_status), and the recording of another one with
// the shortcut capture, written like the settings dialog writes it. The hub's notice and the
// onboarding's shortcut step show it.
import type { AppSettings, FunctionKeyTapStatus } from "../../bindings/types";
import type { HubClient } from "../../clients/hub";
import { createStore, type Store } from "../../store";
import { ShortcutCapture } from "./shortcutCapture";
import { shortcutLabel } from "./shortcutText";

export interface TakenShortcutState {
  taken: string | null;
  capturing: boolean;
  saving: boolean;
  error: string;
}

export const TAKEN_TEXTS = {
  conflict: "That shortcut is already in use too. Try another one.",
  failed: "Could not change the shortcut. Try again.",
  readFailed: "Could not check whether the shortcut works.",
};

// What the pages say about a taken combination.
export function takenShortcutText(shortcut: string): string {
  // A stored "Fn" where the desktop never hands the key to applications.
  if (shortcut === "Fn")
    return "The Fn key is not available on this desktop, so Corvane cannot listen for it. Record a key combination to dictate from the keyboard.";
  return `Another application already uses ${shortcutLabel(shortcut)}, so Corvane cannot listen for it. Record another shortcut to dictate from the keyboard.`;
}

export class TakenShortcutControl {
  readonly store: Store<TakenShortcutState> = createStore<TakenShortcutState>({
    taken: null,
    capturing: false,
    saving: false,
    error: "",
  });
  private readonly capture: ShortcutCapture;
  private reads = 0;
  private disposed = false;

  // `saved` hears the settings a recorded shortcut was written into.
  constructor(
    private readonly client: HubClient,
    private readonly saved: (settings: AppSettings) => void = () => undefined,
  ) {
    this.capture = new ShortcutCapture(
      client,
      (text) => this.write(text),
      (capturing) => this.patch({ capturing }),
    );
  }

  private patch(patch: Partial<TakenShortcutState>) {
    if (!this.disposed) this.store.set((s) => ({ ...s, ...patch }));
  }

  // A status read elsewhere (the onboarding reads it with the function key's tap).
  take(status: FunctionKeyTapStatus) {
    this.reads += 1;
    this.patch({ taken: status.taken_shortcut ?? null });
  }

  refresh(): Promise<void> {
    const read = ++this.reads;
    return this.client.getFunctionKeyTapStatus().then((status) => {
      if (read !== this.reads) return;
      if (status.status === "ok") this.patch({ taken: status.data.taken_shortcut ?? null });
      else this.patch({ error: TAKEN_TEXTS.readFailed });
    });
  }

  record() {
    if (this.disposed || this.store.get().saving) return;
    this.patch({ error: "" });
    this.capture.start();
  }

  stopRecording() {
    this.capture.end();
  }

  private write(shortcut: string) {
    this.patch({ saving: true, error: "" });
    void this.client.updateSettings({ shortcut }).then(async (settings) => {
      if (settings.status === "error") {
        const conflict = settings.error.code === "shortcut_conflict";
        this.patch({ saving: false, error: conflict ? TAKEN_TEXTS.conflict : TAKEN_TEXTS.failed });
        return;
      }
      if (this.disposed) return;
      this.saved(settings.data);
      await this.refresh();
      this.patch({ saving: false });
    });
  }

  dispose() {
    this.capture.end();
    this.disposed = true;
  }
}
