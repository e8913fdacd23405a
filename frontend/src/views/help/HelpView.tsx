// The help section: how to dictate, the two things dictation needs of this desktop (a microphone,
// the desktop's accessibility support) with their buttons, reopening onboarding with its eight
// steps, the privacy promise, the version and where the third-party notices are.
import { useEffect, useRef, useState } from "react";
import type {
  PermissionKind,
  PermissionRequestOutcome,
  PermissionSnapshot,
} from "../../bindings/types";
import { APP_VERSION } from "../../version";
import { SectionPage, type SectionPageProps } from "../hub/sectionPage";
import { DEFAULT_KEY_COMBINATION } from "../onboarding/onboardingController";
import { permissionFailureText } from "../permissionFailure";
import { shortcutLabel } from "../settings/shortcutText";

const PERMISSION_NAMES: Record<PermissionKind, string> = {
  microphone: "microphone",
  accessibility: "accessibility support",
  input_monitoring: "keyboard access",
};

// What the status says a request did: a desktop setting switched on opens no window, so it is
// never announced as settings opened.
const REQUEST_DONE: Record<PermissionRequestOutcome, (name: string) => string> = {
  already_granted: (name) => `${name} is already allowed`,
  prompted: (name) => `${name} requested`,
  settings_opened: (name) => `${name} settings opened`,
  setting_turned_on: (name) => `${name} turned on in this desktop's settings; no window opens`,
};

export function HelpView({ client, reopenOnboarding }: SectionPageProps) {
  const [permissions, setPermissions] = useState<PermissionSnapshot | null>(null);
  const [status, setStatus] = useState("");
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    client
      .getPermissions()
      .then((snapshot) => live.current && setPermissions(snapshot))
      .catch(() => undefined);
    return () => {
      live.current = false;
    };
  }, [client]);

  const request = (kind: PermissionKind) => {
    const name = PERMISSION_NAMES[kind];
    client.requestPermission(kind).then(
      ({ outcome, snapshot }) => {
        if (!live.current) return;
        setPermissions(snapshot);
        setStatus(REQUEST_DONE[outcome](name));
      },
      (error: unknown) =>
        live.current &&
        setStatus(permissionFailureText(kind, error) ?? `Could not open ${name} settings`),
    );
  };

  const state = (kind: PermissionKind) => permissions?.[kind] ?? "checking";

  return (
    <SectionPage label="Corvane Help" heading="Help">
      <div className="help-grid">
        <article className="card">
          <h2>Use {shortcutLabel(DEFAULT_KEY_COMBINATION)}</h2>
          <p>
            Hold the shortcut, speak naturally, then release. Press Escape to cancel a recording.
          </p>
        </article>
        <article className="card">
          <h2>Let Corvane hear and type</h2>
          <p>
            Microphone: {state("microphone")} · Accessibility support: {state("accessibility")}
          </p>
          <div className="card-actions">
            <button type="button" className="button" onClick={() => request("microphone")}>
              Microphone settings
            </button>
            <button type="button" className="button" onClick={() => request("accessibility")}>
              Accessibility support settings
            </button>
          </div>
        </article>
        <article className="card">
          <h2>Run the eight steps again</h2>
          <p>Review permissions, the speech model, and a real local tryout.</p>
          <div className="card-actions">
            <button type="button" className="button" onClick={reopenOnboarding}>
              Reopen onboarding
            </button>
          </div>
        </article>
        <article className="card">
          <h2>Your words stay on this computer</h2>
          <p>
            Corvane stores only the local history you choose to keep. It does not send dictations to
            Corvane.
          </p>
        </article>
        <article className="card">
          <h2>Corvane {APP_VERSION}</h2>
          <p>
            Third-party software notices are in licenses/THIRD-PARTY-NOTICES.txt in Corvane's
            resources folder, beside the program.
          </p>
        </article>
      </div>
      <p className="visually-hidden" role="status" aria-live="polite">
        {status}
      </p>
    </SectionPage>
  );
}
