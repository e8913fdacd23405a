// The confirmation before something is removed: an alert dialog titled with the question, the
// item's text in quotation marks, "Keep it" (which has the focus) and the destructive button.
// Dismissing it counts as keeping the item.
import { useId } from "react";
import { Modal } from "./Modal";

export interface ConfirmDialogProps {
  title: string;
  subject: string;
  confirmLabel: string;
  onKeep: () => void;
  onConfirm: () => void;
}

export function ConfirmDialog({
  title,
  subject,
  confirmLabel,
  onKeep,
  onConfirm,
}: ConfirmDialogProps) {
  const description = useId();
  return (
    <Modal
      label={title}
      role="alertdialog"
      describedBy={description}
      onDismiss={onKeep}
      className="confirm-dialog"
    >
      <h2>{title}</h2>
      <p id={description}>&quot;{subject}&quot; will be removed from this computer.</p>
      <div className="card-actions end">
        <button type="button" className="button" data-autofocus onClick={onKeep}>
          Keep it
        </button>
        <button type="button" className="button destructive" onClick={onConfirm}>
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
