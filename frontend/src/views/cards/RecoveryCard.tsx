// The dictation recovery card: shown while the dictation is in its error phase, it offers the
// recognised text, a retry of the failed step and the way out. Text that only needs pasting gets
// a card beside the page; every other failure a modal dialog that only its buttons close.
import { useEffect, useRef, useState } from "react";
import { err, ok, type Result } from "../../bindings/result";
import type { DictationSnapshot, ErrorCode } from "../../bindings/types";
import type { HubClient } from "../../clients/hub";
import { createStore, useStore } from "../../store";
import { Modal } from "../Modal";

// Where a text would send the user to another desktop's settings panes, it says what this
// build needs instead: a microphone the sound server lists, the session's accessibility bus,
// and an X11 display for the keyboard.
const DESCRIPTIONS: Partial<Record<ErrorCode, string>> = {
  clipboard_backup_unavailable:
    "Your clipboard could not be backed up safely. Your dictated text is retained.",
  insertion_failed: "Could not confirm insertion. Check the target before trying again.",
  no_microphone:
    "The microphone is unavailable. Reconnect it or select another microphone in Settings.",
  microphone_denied:
    "No microphone is available to Corvane. Connect one or check the sound settings, then try again.",
  accessibility_denied: "Turn on the desktop's accessibility support to insert text.",
  input_monitoring_denied:
    "Corvane cannot watch the keyboard without an X11 display. Sign in to an X11 session, then restart Corvane.",
  no_speech: "No speech was detected. Check the microphone and speak again.",
  disk_full: "There is not enough disk space. Free some space before trying again.",
  database_unavailable:
    "Local history could not be saved. Try again after checking available disk space.",
  model_load:
    "The speech recognizer is not ready. Finish speech setup, then dismiss this message and try again.",
  model_integrity:
    "The speech recognizer is not ready. Finish speech setup, then dismiss this message and try again.",
  inference_failed: "Speech recognition stopped. Try again. If it keeps failing, restart Corvane.",
  shortcut_conflict: "The shortcut is in use. Choose another shortcut in Settings.",
};

// A build without a speech model has no setup to finish: the recognizer will never be ready.
export const NO_MODEL_DESCRIPTION =
  "This copy of Corvane has no speech model, so it cannot turn speech into text. Dismiss this message; a packaged copy of Corvane includes the model.";

export function describeError(code: ErrorCode, speechModelAbsent = false): string {
  if (speechModelAbsent && (code === "model_load" || code === "model_integrity"))
    return NO_MODEL_DESCRIPTION;
  return (
    DESCRIPTIONS[code] ??
    "Dictation could not finish. Try again or dismiss this error before starting another recording."
  );
}

export const ACTION_FAILED =
  "Could not complete that action. Your recovery options remain available.";
export const COPIED = "Copied. Paste the text into your target app.";

type ErrorPhase = Extract<DictationSnapshot["phase"], { status: "error" }>;

export interface Recovery {
  retry: "transcription" | "insertion" | null;
  discard: boolean;
  modal: boolean;
}

export function recoveryOf(phase: ErrorPhase): Recovery {
  const hasText = phase.transcript !== null;
  const pasteOnly =
    phase.code === "insertion_failed" ||
    phase.code === "clipboard_backup_unavailable" ||
    (phase.code === "busy" && hasText && !phase.retryable);
  return {
    retry: phase.retryable ? (hasText ? "insertion" : "transcription") : null,
    discard: phase.retryable && !hasText,
    modal: !pasteOnly,
  };
}

// A retry that ended in an error again publishes a card that looks as before: it says so.
export const TRIED_AGAIN =
  "Tried again, and it did not finish this time either. Copy the text or dismiss this message.";

interface RecoveryState {
  snapshot: DictationSnapshot | null;
  busy: boolean;
  status: string;
  // Try again was chosen and its outcome has not arrived yet.
  retrying: boolean;
}

export function RecoveryCard({
  client,
  speechModelAbsent = false,
}: {
  client: HubClient;
  speechModelAbsent?: boolean;
}) {
  const [store] = useState(() =>
    createStore<RecoveryState>({ snapshot: null, busy: false, status: "", retrying: false }),
  );
  const { snapshot, busy, status } = useStore(store);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    void client
      .listenState((next) =>
        store.set((s) => {
          const status = next.phase.status;
          const underWay = status === "inserting" || status === "transcribing";
          return {
            ...s,
            snapshot: next,
            status: s.retrying && status === "error" ? TRIED_AGAIN : "",
            retrying: s.retrying && underWay,
          };
        }),
      )
      .then((listening) => {
        if (listening.status === "error") return;
        if (gone) listening.data();
        else unlisten = listening.data;
      });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [client, store]);

  // The card stands at the page's top: a page scrolled down brings it back into view when an
  // error arrives, as the hub comes to the front for it.
  const card = useRef<HTMLElement | null>(null);
  const standing = snapshot?.phase.status === "error" ? snapshot.revision : null;
  useEffect(() => {
    if (standing !== null) card.current?.scrollIntoView?.({ block: "nearest" });
  }, [standing]);

  if (!snapshot || snapshot.phase.status !== "error") return null;
  const phase = snapshot.phase;
  const recovery = recoveryOf(phase);

  // The work answers the status to show once it is done (none: the one shown stays).
  const act = (work: () => Promise<Result<string | undefined, unknown>>) => {
    if (store.get().busy) return;
    store.set((s) => ({ ...s, busy: true, status: "" }));
    void work().then((done) =>
      store.set((s) => ({
        ...s,
        busy: false,
        status: done.status === "ok" ? (done.data ?? s.status) : ACTION_FAILED,
      })),
    );
  };
  const copy = () =>
    act(async () => {
      if (phase.code === "clipboard_backup_unavailable") {
        if (!snapshot.job_id) return err("the snapshot names no job");
        return client.copyClipboardRecovery(snapshot.job_id, snapshot.revision);
      }
      const copied = await client.copyText(phase.transcript ?? "");
      return copied.status === "ok" ? ok(COPIED) : copied;
    });
  const retry = () => {
    if (store.get().busy) return;
    store.set((s) => ({ ...s, retrying: true }));
    act(() =>
      recovery.retry === "transcription" ? client.retryTranscription() : client.retryInsertion(),
    );
  };
  const dismiss = () => act(() => client.dismissError());

  const body = (
    <>
      {phase.transcript !== null && (
        <div className="recovered-text" role="group" aria-label="Recovered text" tabIndex={0}>
          {phase.transcript}
        </div>
      )}
      {recovery.discard && <p>Discard recording removes the saved audio. This cannot be undone.</p>}
      <p className="recovery-status" role="status" aria-live="polite">
        {status}
      </p>
      <div className="card-actions end">
        {recovery.discard ? (
          <button type="button" className="button destructive" disabled={busy} onClick={dismiss}>
            Discard recording
          </button>
        ) : (
          <button type="button" className="button" disabled={busy} onClick={dismiss}>
            Dismiss
          </button>
        )}
        {phase.transcript !== null && (
          <button type="button" className="button" disabled={busy} onClick={copy}>
            Copy text
          </button>
        )}
        {recovery.retry && (
          <button type="button" className="button primary" disabled={busy} onClick={retry}>
            Try again
          </button>
        )}
      </div>
    </>
  );

  if (!recovery.modal) {
    const clipboard = phase.code === "clipboard_backup_unavailable";
    // A paste that was posted but not seen may still be taken by an application that was busy:
    // pasted again by hand, the text would arrive twice.
    const late =
      phase.code === "insertion_failed"
        ? " A busy app may still paste it: look before pasting."
        : "";
    return (
      <section className="floating-card recovery-card" aria-label="Dictation delivery" ref={card}>
        <h2>{clipboard ? "Clipboard kept" : "Text ready to paste"}</h2>
        <p>
          {describeError(phase.code)}{" "}
          {clipboard
            ? "Copy text will replace it."
            : phase.transcript !== null
              ? `Automatic paste could not finish.${late} Your text is available below.`
              : `Automatic paste could not finish.${late}`}
        </p>
        {body}
      </section>
    );
  }
  return (
    <Modal label="Dictation needs attention" onDismiss={null} className="recovery-dialog">
      <h2>Dictation needs attention</h2>
      <p>{describeError(phase.code, speechModelAbsent)}</p>
      {body}
    </Modal>
  );
}
