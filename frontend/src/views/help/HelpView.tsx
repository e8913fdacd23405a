// The help section: how to dictate with the stored shortcut, the two things dictation needs of
// this desktop (a microphone, the desktop's accessibility support) with their buttons, reopening
// onboarding, the privacy promise, the version and where the third-party notices are.
import { useEffect, useRef, useState } from "react";
import type {
  AppSettings,
  PermissionKind,
  PermissionRequestOutcome,
  PermissionSnapshot,
} from "../../bindings/types";
import { useStore } from "../../store";
import { APP_VERSION } from "../../version";
import { SectionPage, type SectionPageProps } from "../hub/sectionPage";
import { FUNCTION_KEY } from "../onboarding/onboardingController";
import { permissionFailureText } from "../permissionFailure";
import { shortcutLabel } from "../settings/shortcutText";

const PERMISSION_NAMES: Record<PermissionKind, string> = {
  microphone: "microphone",
  accessibility: "accessibility support",
  input_monitoring: "keyboard access",
};

// How to dictate, with the shortcut and its behaviour as stored. The function key cannot start
// dictation on this desktop, so a stored "Fn" means there is no shortcut to name.
function dictatePanel(settings: AppSettings | null): { heading: string; text: string } {
  if (!settings) {
    return {
      heading: "Use your shortcut",
      text: "Hold the shortcut, speak naturally, then release. Press Escape to cancel a recording.",
    };
  }
  if (settings.shortcut === FUNCTION_KEY || settings.shortcut === "") {
    return {
      heading: "Choose a shortcut",
      text: "Dictation has no keyboard shortcut yet. Record a key combination in Settings.",
    };
  }
  const heading = `Use ${shortcutLabel(settings.shortcut)}`;
  return settings.shortcut_mode === "toggle"
    ? {
        heading,
        text: "Press the shortcut, speak naturally, then press it again. Press Escape to cancel a recording.",
      }
    : {
        heading,
        text: "Hold the shortcut, speak naturally, then release. Press Escape to cancel a recording.",
      };
}

// What the status says a request did: a desktop setting switched on opens no window, so it is
// never announced as settings opened.
const REQUEST_DONE: Record<PermissionRequestOutcome, (name: string) => string> = {
  already_granted: (name) => `${name} is already allowed`,
  prompted: (name) => `${name} requested`,
  settings_opened: (name) => `${name} settings opened`,
  setting_turned_on: (name) => `${name} turned on in this desktop's settings; no window opens`,
};

export function HelpView({ client, reopenOnboarding }: SectionPageProps) {
  const settings = useStore(client.settings);
  const [permissions, setPermissions] = useState<PermissionSnapshot | null>(null);
  const [status, setStatus] = useState("");
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    // Kept in the client's settings, which every later change passes through.
    void client.getSettings();
    void client.getPermissions().then((snapshot) => {
      if (live.current && snapshot.status === "ok") setPermissions(snapshot.data);
    });
    return () => {
      live.current = false;
    };
  }, [client]);

  const request = (kind: PermissionKind) => {
    const name = PERMISSION_NAMES[kind];
    void client.requestPermission(kind).then((requested) => {
      if (!live.current) return;
      if (requested.status === "error") {
        const code = requested.error.code;
        setStatus(permissionFailureText(kind, code) ?? `Could not open ${name} settings`);
        return;
      }
      const { outcome, snapshot } = requested.data;
      setPermissions(snapshot);
      setStatus(REQUEST_DONE[outcome](name));
    });
  };

  const state = (kind: PermissionKind) => permissions?.[kind] ?? "checking";
  const dictate = dictatePanel(settings);

  return (
    <SectionPage label="Corvane Help" heading="Help">
      <div className="help-grid">
        <article className="card">
          <h2>{dictate.heading}</h2>
          <p>{dictate.text}</p>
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
          <h2>Run the setup again</h2>
          <p>Check the microphone and the shortcut, then practise with three real dictations.</p>
          <div className="card-actions">
            <button type="button" className="button" onClick={reopenOnboarding}>
              Reopen onboarding
            </button>
          </div>
        </article>
        <article className="card">
          <h2>Your words stay on this computer</h2>
          <p>
            Speech is recognised on this computer, and Corvane sends no dictation or recording over
            the network. It keeps only the local history you choose to keep.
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
