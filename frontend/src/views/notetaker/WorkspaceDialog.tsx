// The questions the note editor asks before it acts: consent before recording, replacing an
// edited summary, discarding audio that waits for transcription, deleting the note.
import { useId } from "react";
import { Modal } from "../Modal";

export type DialogKind = "setup" | "replace" | "discard" | "delete";

const DIALOGS: Record<DialogKind, { title: string; text: string; confirm: string }> = {
  setup: {
    title: "Microphone and system audio",
    text: "Ask participants for consent before recording. Both audio sources are processed locally. Use headphones to reduce duplicate speech; echo cancellation is not guaranteed. Audio is deleted after its transcript is saved. Failed chunks remain for retry. The microphone must be available and not muted in Sound settings.",
    confirm: "Start recording",
  },
  replace: {
    title: "Replace your edited summary?",
    text: "A new local summary will replace your edits only when generation succeeds. Your transcript and thoughts stay saved.",
    confirm: "Replace summary",
  },
  discard: {
    title: "Discard pending audio?",
    text: "This removes audio that has not been transcribed. Missing speech cannot be restored. Saved transcript and thoughts stay.",
    confirm: "Discard audio",
  },
  delete: {
    title: "Delete this note?",
    text: "This permanently removes the note and all of its pending audio from this computer.",
    confirm: "Delete note",
  },
};

export function WorkspaceDialog({
  kind,
  onCancel,
  onConfirm,
}: {
  kind: DialogKind;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const text = useId();
  const { title, text: body, confirm } = DIALOGS[kind];
  return (
    <Modal label={title} describedBy={text} onDismiss={onCancel} className="notetaker-dialog">
      <h2>{title}</h2>
      <p id={text}>{body}</p>
      <div className="card-actions end">
        <button type="button" className="button" data-autofocus onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className={`button ${kind === "delete" || kind === "discard" ? "destructive" : "primary"}`}
          onClick={onConfirm}
        >
          {confirm}
        </button>
      </div>
    </Modal>
  );
}
