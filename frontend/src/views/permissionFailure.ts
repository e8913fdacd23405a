// Why a permission request led nowhere, as every page says it. The core answers
// "system_settings_unavailable" when this desktop has no settings to open for the permission, and
// the permission's own code when it has them but opening them failed; anything else (a call that
// never reached the core) has no reason here, and the page keeps its own text.
import type { ErrorCode, PermissionKind } from "../bindings/types";
import type { Transport } from "../clients/commandError";

const NOTHING_TO_OPEN: Record<PermissionKind, string> = {
  microphone:
    "This desktop has no sound settings Corvane can open. Connect a microphone and check that it is not muted, then return to Corvane.",
  accessibility:
    "This desktop has no accessibility setting Corvane can turn on. Turn on assistive technologies in your desktop's settings, then return to Corvane.",
  input_monitoring:
    "There are no keyboard settings to open: Corvane can watch the keyboard only in an X11 session. Sign in to an X11 session, then return to Corvane.",
};

const OPEN_FAILED: Record<PermissionKind, string> = {
  microphone:
    "Corvane could not open this desktop's sound settings. Open them yourself, then return to Corvane.",
  accessibility:
    "Corvane could not turn on this desktop's accessibility setting. Turn it on in your desktop's settings, then return to Corvane.",
  input_monitoring:
    "Corvane could not open this desktop's keyboard settings. Sign in to an X11 session, then return to Corvane.",
};

const DENIED_CODES: Record<PermissionKind, ErrorCode> = {
  microphone: "microphone_denied",
  accessibility: "accessibility_denied",
  input_monitoring: "input_monitoring_denied",
};

export function permissionFailureText(
  kind: PermissionKind,
  code: ErrorCode | Transport,
): string | null {
  if (code === "system_settings_unavailable") return NOTHING_TO_OPEN[kind];
  if (code === DENIED_CODES[kind]) return OPEN_FAILED[kind];
  return null;
}
