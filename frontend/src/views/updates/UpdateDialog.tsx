// The "Software update" dialog of a visible check: what the check found (or the install's
// progress), with Try again after a failed check and Install update when one is available.
import { useStore } from "../../store";
import { Modal } from "../Modal";
import { presentationText, type UpdateController } from "./updateController";

export const CHECK_FAILED_TEXT =
  "Could not check for updates. Check your internet connection and try again.";

export function UpdateDialog({ controller }: { controller: UpdateController }) {
  const { presentation, dialog } = useStore(controller.store);
  if (dialog === null) return null;
  const text =
    dialog === "checking"
      ? "Checking for updates…"
      : dialog === "error"
        ? CHECK_FAILED_TEXT
        : presentationText(presentation);
  return (
    <Modal
      label="Software update"
      onDismiss={() => controller.closeCheck()}
      className="update-dialog"
    >
      <h2>Software update</h2>
      <p aria-live="polite">{text}</p>
      <div className="card-actions end">
        {dialog === "error" && (
          <button type="button" className="button" onClick={() => controller.check()}>
            Try again
          </button>
        )}
        {dialog === "checked" && presentation.status === "available" && (
          <button
            type="button"
            className="button primary"
            onClick={() => void controller.install()}
          >
            Install update
          </button>
        )}
        <button
          type="button"
          className="button"
          data-autofocus
          onClick={() => controller.closeCheck()}
        >
          Close
        </button>
      </div>
    </Modal>
  );
}
