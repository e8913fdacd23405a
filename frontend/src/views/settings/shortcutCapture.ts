// Recording a new shortcut from the keyboard, for the settings dialog and the onboarding's
// shortcut step: while it runs, a key press with a modifier in this window (read from the
// physical key, shortcutText.ts) or the core's capture event (the function key) is the new
// shortcut, Escape ends it without one, and the core ignores its own shortcut meanwhile, so that
// pressing the current one records it instead of dictating.
import type { HubClient } from "../../clients/hub";
import type { Unlisten } from "../../ipc/transport";
import { captureStep } from "./shortcutText";

export class ShortcutCapture {
  private session = 0;
  private running: { session: number; unlisten: Unlisten | null } | null = null;

  // `captured` receives the recorded text once, after the capture has ended; `changed` hears
  // every start and end.
  constructor(
    private readonly client: HubClient,
    private readonly captured: (text: string) => void,
    private readonly changed: (capturing: boolean) => void,
  ) {}

  get active(): boolean {
    return this.running !== null;
  }

  private readonly onKey = (event: KeyboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const step = captureStep(event);
    if (step.kind === "cancel") this.end();
    else if (step.kind === "shortcut") this.take(step.text);
  };

  start() {
    if (this.running) return;
    const session = ++this.session;
    this.running = { session, unlisten: null };
    this.changed(true);
    window.addEventListener("keydown", this.onKey, true);
    void this.client
      .listenShortcutCapture((text) => this.take(text))
      .then((listening) => {
        if (listening.status === "error") return;
        const unlisten = listening.data;
        if (this.running?.session !== session) {
          unlisten();
          return;
        }
        this.running.unlisten = unlisten;
        void this.client.setShortcutCaptureActive(true);
      });
  }

  end() {
    const running = this.running;
    if (!running) return;
    this.running = null;
    window.removeEventListener("keydown", this.onKey, true);
    running.unlisten?.();
    this.changed(false);
    void this.client.setShortcutCaptureActive(false);
  }

  private take(text: string) {
    if (!this.running) return;
    this.end();
    this.captured(text);
  }
}
