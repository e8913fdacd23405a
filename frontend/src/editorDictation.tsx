// The editor dictation bridge: the page's side of a dictation into one of our own windows. The
// core sends a capture request when the recording stops (remember where the text should go) and
// an insert request once the text is ready (put it there); each is answered with whether the
// page did it. The bridge listens for the requests addressed to this window, keeps the newest
// capture, and shows a persistent toast with "Retry" when it cannot listen or answer.
//
// A request may arrive before the page knows that its window has the focus again: while a global
// shortcut is held its key grab counts the window as unfocused, and the toolkit passes the focus
// back to the page only after the release that made the core send the request. The core asks only
// a window that the window manager has in front, so a page that lost the focus with an element
// still active in it waits a while for it to come back before it answers.
import { useEffect, type ReactNode } from "react";
import { commands } from "./bindings/commands";
import { events } from "./bindings/events";
import type { LocalDictationRequest } from "./bindings/types";
import { captureTarget, insertIntoTarget, type CapturedTarget } from "./dictationTarget";
import type { Unlisten } from "./ipc/transport";
import { useToast, type ShowToast } from "./toasts";

// Only a failed call counts as a failure of the reply; an error code in the answer is ignored.
export interface EditorDictationTransport {
  listen(handler: (request: LocalDictationRequest) => void): Promise<Unlisten>;
  reply(requestId: string, accepted: boolean): Promise<void>;
}

export function editorDictationTransport(windowLabel: string): EditorDictationTransport {
  return {
    listen: (handler) =>
      events.editorDictationRequest.onWindow(windowLabel).listen((r) => handler(r.payload)),
    async reply(requestId, accepted) {
      await commands.replyEditorDictation(requestId, accepted);
    },
  };
}

export const LISTEN_DEADLINE_MS = 2000;
// Well inside the core's two seconds for the answer.
export const FOCUS_WAIT_MS = 1000;
const FOCUS_POLL_MS = 20;
export const NOT_READY_TITLE = "Dictation is not ready in this window.";

interface Subscription {
  state: "pending" | "active" | "closed";
  timer: ReturnType<typeof setTimeout> | null;
  unlisten: Unlisten | null;
}

// Whether the page lost the focus to something outside it (its element is still the active one),
// as the window does while a key grab holds the keyboard.
function focusAway(doc: Document): boolean {
  const active = doc.activeElement;
  return !doc.hasFocus() && active !== null && active !== doc.body;
}

// Resolves once the page has the focus back, or after `ms`.
function focusBack(doc: Document, ms: number): Promise<void> {
  const view = doc.defaultView!;
  return new Promise((resolve) => {
    const done = () => {
      view.removeEventListener("focus", check, true);
      clearInterval(poll);
      clearTimeout(deadline);
      resolve();
    };
    const check = () => {
      if (doc.hasFocus()) done();
    };
    // The focus event says it at once; the poll covers an engine that sends none to the window.
    view.addEventListener("focus", check, true);
    const poll = setInterval(check, FOCUS_POLL_MS);
    const deadline = setTimeout(done, ms);
  });
}

class Bridge {
  private current: Subscription | null = null;
  private pending: { targetId: string; target: CapturedTarget } | null = null;
  // The requests waiting for the focus, in arrival order; null when none waits.
  private waiting: Promise<void> | null = null;
  private closeToast: (() => void) | null = null;
  private mounted = true;

  constructor(
    private readonly transport: EditorDictationTransport,
    private readonly doc: Document,
    private readonly showToast: ShowToast,
  ) {}

  subscribe() {
    if (this.current) this.close(this.current);
    this.dismissToast();
    const subscription: Subscription = { state: "pending", timer: null, unlisten: null };
    this.current = subscription;
    subscription.timer = setTimeout(() => this.fail(subscription), LISTEN_DEADLINE_MS);
    let listening: Promise<Unlisten>;
    try {
      listening = this.transport.listen((request) => this.handle(subscription, request));
    } catch {
      this.fail(subscription);
      return;
    }
    listening.then(
      (unlisten) => {
        if (this.current !== subscription || subscription.state !== "pending") {
          unlisten();
          return;
        }
        clearTimeout(subscription.timer!);
        subscription.timer = null;
        subscription.unlisten = unlisten;
        subscription.state = "active";
      },
      () => this.fail(subscription),
    );
  }

  dispose() {
    this.mounted = false;
    if (this.current) this.close(this.current);
    this.current = null;
    this.dismissToast();
  }

  private serving(subscription: Subscription) {
    return this.current === subscription && subscription.state === "active";
  }

  private handle(subscription: Subscription, request: LocalDictationRequest) {
    if (!this.serving(subscription)) return;
    if (this.waiting === null && !focusAway(this.doc)) {
      this.serve(subscription, request);
      return;
    }
    const turn = (this.waiting ?? Promise.resolve())
      .then(() => (focusAway(this.doc) ? focusBack(this.doc, FOCUS_WAIT_MS) : undefined))
      .then(() => {
        if (this.waiting === turn) this.waiting = null;
        if (this.serving(subscription)) this.serve(subscription, request);
      });
    this.waiting = turn;
  }

  private serve(subscription: Subscription, request: LocalDictationRequest) {
    let accepted = false;
    if (request.kind === "capture") {
      const target = captureTarget(this.doc);
      this.pending = target ? { targetId: request.target_id, target } : null;
      accepted = target !== null;
    } else if (this.pending && this.pending.targetId === request.target_id) {
      const { target } = this.pending;
      this.pending = null;
      accepted = insertIntoTarget(this.doc, target, request.text);
    }
    this.transport.reply(request.request_id, accepted).catch(() => this.fail(subscription));
  }

  private fail(subscription: Subscription) {
    if (!this.mounted || this.current !== subscription || subscription.state === "closed") return;
    this.close(subscription);
    this.dismissToast();
    this.closeToast = this.showToast({
      title: NOT_READY_TITLE,
      durationMs: null,
      action: { label: "Retry", run: () => this.subscribe() },
    });
  }

  private close(subscription: Subscription) {
    if (subscription.timer !== null) clearTimeout(subscription.timer);
    subscription.timer = null;
    subscription.unlisten?.();
    subscription.unlisten = null;
    subscription.state = "closed";
  }

  private dismissToast() {
    this.closeToast?.();
    this.closeToast = null;
  }
}

export function EditorDictationBridge({
  transport,
  children,
}: {
  transport: EditorDictationTransport;
  children: ReactNode;
}) {
  const showToast = useToast();
  useEffect(() => {
    const bridge = new Bridge(transport, document, showToast);
    bridge.subscribe();
    return () => bridge.dispose();
  }, [transport, showToast]);
  return children;
}
