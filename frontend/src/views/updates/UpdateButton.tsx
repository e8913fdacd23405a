// The update button at the right end of the hub's top bar: shown once an update is available,
// it installs on a click and then follows the install, disabled.
import { useStore } from "../../store";
import { icons } from "../hub/icons";
import type { UpdateController, UpdatePresentation } from "./updateController";

function busyText(p: UpdatePresentation): string | null {
  switch (p.status) {
    case "downloading":
      return p.percent === null ? "Downloading…" : `Downloading ${p.percent}%`;
    case "installing":
      return "Installing…";
    case "relaunching":
      return "Relaunching…";
    default:
      return null;
  }
}

export function UpdateButton({ controller }: { controller: UpdateController }) {
  const { presentation } = useStore(controller.store);
  if (presentation.status === "checking" || presentation.status === "current") return null;
  const busy = busyText(presentation);
  const label = busy === null ? `Update Corvane to ${presentation.version}` : undefined;
  return (
    <span aria-live="polite">
      <button
        type="button"
        className="update-button"
        disabled={busy !== null}
        aria-label={label}
        title={label}
        onClick={() => void controller.install()}
      >
        {busy === null && icons.download}
        {busy ?? "Update"}
      </button>
    </span>
  );
}
