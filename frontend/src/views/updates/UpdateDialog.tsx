// The "Software update" dialog of a visible check: what the check found (or the install's
// progress), with Try again after a failed check and Install update when one is available.
import { useStore } from "../../store";
import { Modal } from "../Modal";
import {
  failureDetail,
  NOT_SET_UP_TEXT,
  presentationText,
  type UpdateController,
} from "./updateController";

export const CHECK_FAILED_TEXT = "Could not check for updates.";

// A failed check names what failed when the updater said; only a server that could not be
// reached is a matter of the connection.
function checkFailedText(failure: string | null): string {
  const detail = failureDetail(failure ?? undefined);
  return detail ? `${CHECK_FAILED_TEXT} ${detail}` : `${CHECK_FAILED_TEXT} Try again later.`;
}

export function UpdateDialog({ controller }: { controller: UpdateController }) {
  const { presentation, dialog, failure } = useStore(controller.store);
  if (dialog === null) return null;
  const text =
    dialog === "checking"
      ? "Checking for updates…"
      : dialog === "error"
        ? checkFailedText(failure)
        : dialog === "unavailable"
          ? NOT_SET_UP_TEXT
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
