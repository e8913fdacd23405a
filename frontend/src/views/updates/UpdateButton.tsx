// The hub's update button, at the foot of the sidebar: shown once an update is available, it
// installs on a click and then follows the install, disabled. Compact, it is its icon alone, with
// its text as the tooltip.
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

export function UpdateButton({
  controller,
  compact = false,
}: {
  controller: UpdateController;
  compact?: boolean;
}) {
  const { presentation } = useStore(controller.store);
  if (presentation.status === "checking" || presentation.status === "current") return null;
  const busy = busyText(presentation);
  const label = busy === null ? `Update Corvane to ${presentation.version}` : undefined;
  return (
    <span aria-live="polite">
      <button
        type="button"
        className={compact ? "update-button compact" : "update-button"}
        disabled={busy !== null}
        aria-label={compact ? (label ?? busy ?? undefined) : label}
        title={compact ? (label ?? busy ?? undefined) : label}
        onClick={() => void controller.install()}
      >
        {(busy === null || compact) && icons.download}
        {!compact && (busy ?? "Update")}
      </button>
    </span>
  );
}
